#!/bin/sh
# FTD2XX.DLL under Wine against a native velmar-sim server.
# usage: ftd2xx_wine_test.sh VELMAR_SIM FTD2XX_PROBE_EXE WINE64 WINEPREFIX
# The probe's folder must hold FTD2XX.DLL. Everything started here is stopped here.
set -u
sim=$1 probe=$2 wine=$3
export WINEPREFIX=$4 WINEDEBUG=-all
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
# Runs the probe; Wine's exit status alone does not show that it ran, its "ok" does.
probe() {
  timeout 120 "$wine" "$probe" "$1" >"$work/probe" 2>&1
  rc=$?
  cat "$work/probe"
  [ "$rc" -eq 0 ] && grep -q '^ok' "$work/probe"
}

"$sim" --port 0 >"$work/out" &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "velmar-sim printed no port"
ctl() { "$sim" --send "$port" "$@"; }

VELMAR_SIM_PORT=$port probe device || fail "probe against the server"
[ "$(ctl beeps)" = "01" ] || fail "the beep did not arrive"
ctl calls | head -9 >"$work/calls"
cat >"$work/expected" <<'CALLS'
ListDevices 0x80000000
OpenEx "Velmar adapter" 2
OpenEx "Velmar adapter" 2
SetBaudRate 19200
SetDataCharacteristics 8 0 0
SetFlowControl 0 0x11 0x13
ResetDevice
SetTimeouts 100 100
Write 0F0FF5010A0400
CALLS
diff "$work/expected" "$work/calls" || fail "driver calls differ"
ctl wait closed 5000 >/dev/null || fail "the device stayed open after the probe ended"

# The server's driver faults reach the caller through the DLL as the driver
# would answer them; the cut frame's rest completes it.
ctl clear >/dev/null
for fault in "cut at 1" "fail at 3" "queue at 1" "shortread at 1"; do
  ctl driverfault $fault >/dev/null || fail "driverfault $fault"
done
VELMAR_SIM_PORT=$port probe faults || fail "probe of the driver faults"
[ "$(ctl beeps)" = "01" ] || fail "the cut beep did not arrive whole"
[ "$(ctl badframes)" = "bad 0 faulted 0 driverfaults 4" ] || fail "after the faults: $(ctl badframes)"

# No server: no port set, then a port nobody listens on.
(unset VELMAR_SIM_PORT; probe absent) || fail "probe without a port"
ctl shutdown >/dev/null
wait "$server"
server=
VELMAR_SIM_PORT=$port probe absent || fail "probe after the server ended"
echo "ftd2xx under wine: ok"
