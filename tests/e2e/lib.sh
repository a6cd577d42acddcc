# Shared by the end-to-end scripts: a test's own Wine prefix and X display,
# the virtual adapter server, the programs under test and the helper tools,
# and the clean-up of everything started. Source it, then call e2e_init.
#   BUILD   the build directory (./run's build/), absolute or relative
set -euo pipefail

e2e_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$e2e_here/update_payloads.sh"
wine64=${WINE64:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
e2e_pids=()

# e2e_init BUILD NAME [--watch]: a fresh work folder and Wine prefix for the
# test NAME, and an X display of its own, so that injected input never
# reaches the user's desktop: 800 × 480, or E2E_SCREEN (WIDTHxHEIGHT). It is
# an Xvfb, or with --watch a nested X server (Xephyr) shown in a window on
# the user's display, to watch the test in.
e2e_init() {
  # BUILD may be relative: Wine takes only an absolute WINEPREFIX.
  build=$(cd "$1" && pwd) || { echo "no build directory $1"; exit 1; }
  name=$2
  sim_bin=$build/native/sim/velmar-sim
  win=$build/win-x86_64
  tools=$win/tests/e2e/tools
  dir=$build/e2e/$name
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$win/bin/Velmar.exe" "$win/bin/Boot.exe" "$win/bin/FTD2XX.DLL" "$dir/"
  # A copy of the template prefix, made first when there is none, and
  # copied only once no server runs in it (one that ran there last may still
  # be writing its registry).
  local template=$build/wine/prefix
  "$e2e_here/wine-prefix" "$template" || { echo "no Wine prefix in $template"; exit 1; }
  WINEPREFIX=$template timeout 60 "$wineserver" -w
  export WINEPREFIX=$dir/prefix
  cp -a "$template" "$WINEPREFIX"
  rm -f "$WINEPREFIX/wineserver"
  trap e2e_cleanup EXIT
  local screen=${E2E_SCREEN:-800x480}x24 server
  server=(Xvfb -screen 0 "$screen")
  if [ "${3:-}" = --watch ]; then
    [ -n "${DISPLAY:-}" ] || { echo "--watch opens a window on your display, and no DISPLAY is set"; exit 1; }
    # The window takes none of the user's keyboard and mouse for itself.
    server=(Xephyr -screen "$screen" -title "Velmar $name" -no-host-grab)
  fi
  # The server takes the first free display itself and says which, so
  # tests that run side by side never share one.
  local n="" i
  "${server[@]}" -displayfd 1 -nolisten tcp >"$dir/xvfb.display" 2>"$dir/xserver.log" &
  e2e_pids+=($!)
  for i in $(seq 100); do
    n=$(head -n 1 "$dir/xvfb.display" 2>/dev/null || true)
    [ -n "$n" ] && break
    sleep 0.1
  done
  [ -n "$n" ] || { echo "${server[0]} did not start: $(tail -n 3 "$dir/xserver.log")"; exit 1; }
  export DISPLAY=:$n
  # No settings left from whatever ran in the template prefix. (Wine's first
  # program here starts its desktop process, so the display must be set.)
  "$wine64" reg delete 'HKCU\Software\Kelvane' /f >/dev/null 2>&1 || true
}

e2e_cleanup() {
  local pid
  # The Wine programs first, while their display is still there.
  "$wineserver" -k 2>/dev/null || true
  for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${e2e_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WINEPREFIX"
}

# start_sim [velmar-sim options]: the virtual adapter server; sets $port.
start_sim() {
  coproc SIM { exec "$sim_bin" --port 0 "$@"; }
  e2e_pids+=($SIM_PID)
  local _
  read -r _ port <&"${SIM[0]}" || fail "velmar-sim did not start"
  export VELMAR_SIM_PORT=$port
}

# sim COMMAND...: one control command to the virtual adapter.
sim() { "$sim_bin" --send "$port" "$@"; }

# start_velmar: Velmar.exe in the test's folder, beside the driver double.
# VELMAR_LIFETIME: the seconds after which a test's Velmar.exe is ended for
# sure (300; the soak runs longer).
start_velmar() {
  (cd "$dir" && exec timeout "${VELMAR_LIFETIME:-300}" "$wine64" Velmar.exe) >"$dir/velmar.log" 2>&1 &
  velmar_pid=$!
  e2e_pids+=($velmar_pid)
}

# start_boot: Boot.exe in the test's folder; sets $boot_pid.
start_boot() {
  (cd "$dir" && exec timeout 300 "$wine64" Boot.exe) >"$dir/boot.log" 2>&1 &
  boot_pid=$!
  e2e_pids+=($boot_pid)
}
loader_caption="Velmar Interface loader V2.0"
loader_title="Velmar Interface loader"
# What the loader says after a failure that leaves the adapter in its
# bootloader: its box in four lines (as the driver prints them, joined by
# \x0A), which the log joins with spaces.
left_in_bootloader_box='Адаптер остался в режиме обновления\x0Aпрошивки и не работает. Запустите\x0Aобновление снова: оно завершится\x0Aи вернёт адаптер в работу.'
left_in_bootloader=${left_in_bootloader_box//\\x0A/ }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# wait_text CAPTION SELECTOR TEXT MS: waits until the control shows TEXT.
wait_text() {
  local deadline=$(( $(now_ms) + $4 ))
  until [ "$(drv text "$1" "$2" 2>/dev/null)" = "$3" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || {
      echo "timed out waiting for '$3' in $2 of $1 (shows '$(drv text "$1" "$2" 2>/dev/null)')"; return 1; }
    sleep 0.1
  done
}

# eventually MS COMMAND...: runs COMMAND until it succeeds, for at most MS.
# For what a posted click or keystroke leads to: a slow machine takes longer
# than a fixed pause.
eventually() {
  local deadline=$(( $(now_ms) + $1 )); shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# cursor_at X Y: the cursor is at (X, Y) (with eventually, once it is).
cursor_at() { [ "$(drv cursor)" = "$1 $2" ]; }

# colours X,Y...: the screen's colours there, each followed by a space.
# shows "COLOURS " X,Y...: the screen shows those colours there.
colours() { local p out=""; for p in "$@"; do out+="$(drv pixel ${p/,/ }) "; done; echo "$out"; }
shows() { local want=$1; shift; [ "$(colours "$@")" = "$want" ]; }

# loader_state: for a failure's message, whether Boot.exe still runs and how
# many windows (shown or not) carry the loader's caption.
loader_state() {
  local state=ended
  kill -0 "$boot_pid" 2>/dev/null && state=running
  echo "Boot.exe $state, $(drv count "$loader_caption" 2>/dev/null || echo '?') windows of its caption"
}

# offered: the loader shows "Загрузка" (with eventually, once it does).
offered() { drv controls "$loader_caption" | grep -q '^Button|1301|.*|visible'; }

# wait_exit PID MS: waits until the process has ended.
wait_exit() {
  local i
  for ((i = 0; i < $2 / 100; i++)); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# drv ARGS: the window driver (finds windows and controls by caption).
drv() { "$wine64" "$tools/win-driver.exe" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# tray_menu CAPTION ITEM: the tray icon's menu opened by a left click on the
# icon (its message posted to the window CAPTION), and ITEM chosen there.
tray_menu() {
  drv post "$1" 0x8001 0 0x0202 >/dev/null && drv menu "$2" 5000 >/dev/null
}

# open_settings CAPTION: the settings window shown from the tray menu's
# "Настройка". A click that reaches a menu before it tracks the mouse closes
# it without choosing, as it would for a user, who then opens it again: so
# does this, three times at most.
open_settings() {
  local attempt
  for attempt in 1 2 3; do
    tray_menu "$1" "Настройка" || continue
    drv wait-visible "$1" 5000 >/dev/null && return 0
  done
  return 1
}

# start_watch: the low-level input hooks; their lines go to $dir/input.log.
start_watch() {
  "$wine64" "$tools/input-watch.exe" --seconds "${1:-120}" 2>&1 | sed -u 's/\r$//' >"$dir/input.log" &
  e2e_pids+=($!)
  wait_for_line "$dir/input.log" '^ready' 20000
}

# wait_for_line FILE REGEX MS: waits until a line of FILE matches.
wait_for_line() {
  local deadline=$(( $(now_ms) + $3 ))
  until grep -qE "$2" "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || { echo "timed out waiting for /$2/ in $1"; return 1; }
    sleep 0.1
  done
}

# set_settings NAME=VALUE...: stores string values in the tray service's key.
set_settings() {
  local file=$dir/settings.reg kv
  { printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kelvane\\Velmar Adapter]\r\n'
    for kv in "$@"; do printf '"%s"="%s"\r\n' "${kv%%=*}" "${kv#*=}"; done
  } >"$file"
  "$wine64" regedit /S "$(winepath_of "$file")" || fail "regedit did not store $file"
}

# settings: the tray service's stored values, one "NAME TYPE DATA" per line.
settings() {
  "$wine64" reg query 'HKCU\Software\Kelvane\Velmar Adapter' 2>/dev/null | tr -d '\r' |
    awk 'NF >= 2 && $2 ~ /^REG_/ { print }'
}

winepath_of() { echo "Z:${1//\//\\}"; }

# fail MESSAGE: ends the test with the message.
fail() { echo "FAIL: $*"; exit 1; }
pass() { echo "ok: $*"; }

# wait_hidden CAPTION MS: waits until no visible top-level window has CAPTION.
wait_hidden() {
  local deadline=$(( $(now_ms) + $2 ))
  while drv wait-visible "$1" 50 >/dev/null 2>&1; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
