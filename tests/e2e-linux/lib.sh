# Shared helpers of the Linux end-to-end scripts: the virtual adapter behind
# a pseudo-terminal, velmard against it, bounded waits, and cleanup of
# whatever a script started. Sourced with the build folder in $build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/update_payloads.sh"
build=$(cd "$build" && pwd)
native=$build/native
# VELMAR_E2E_ARCH=arm64 or armhf: the programs of that architecture (built in
# $build/ARCH) run under QEMU's user-mode emulator, through stand-ins at the
# places the scripts run them from, $native/linux/*; the virtual adapter
# stays this machine's own. $programs is the folder the programs were built
# in, $emulator what runs one of them ("" for this machine's).
arch=${VELMAR_E2E_ARCH:-$(dpkg --print-architecture)}
programs=$native emulator=
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  programs=$build/$arch
  case $arch in
    arm64) emulator=qemu-aarch64 ;;
    armhf) emulator=qemu-arm ;;
    *) echo "no emulator for $arch" >&2; exit 2 ;;
  esac
  native=$build/e2e-linux/programs-$arch
  rm -rf "$native" && mkdir -p "$native/linux"
  ln -s "$build/native/sim" "$native/sim"
  for p in velmard velmarctl velmar-boot; do
    printf '#!/bin/sh\nexec %s %s "$@"\n' "$emulator" "$programs/linux/$p" >"$native/linux/$p"
    chmod +x "$native/linux/$p"
  done
fi
name=$(basename "$0")
work=$build/e2e-linux/$name
rm -rf "$work" && mkdir -p "$work"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds.
wait_until() {
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}

# start_sim [ARGS...]: velmar-sim with its tty at $work/tty; sets $sim_port.
start_sim() {
  "$native/sim/velmar-sim" --pty "$work/tty" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  pids+=($!)
  wait_until 5 grep -q '^pty ' "$work/sim.out" || fail "velmar-sim did not start"
  sim_port=$(sed -n 's/^port //p' "$work/sim.out")
}
sim() { "$native/sim/velmar-sim" --send "$sim_port" "$@"; }

# start_daemon: velmard on the tty, its input events written to $work/input.log.
export VELMAR_SOCKET=$work/velmar.sock
export XDG_CONFIG_HOME=$work/config
# No Wayland compositor but a script's own: velmard and velmarctl look for
# one in XDG_RUNTIME_DIR.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
config=$XDG_CONFIG_HOME/velmar/velmar.ini
mkdir -p "$XDG_CONFIG_HOME/velmar"
start_daemon() {
  : >"$work/input.log"
  VELMAR_ADAPTER_TTY=$work/tty "$native/linux/velmard" --input-log "$work/input.log" 2>>"$work/velmard.err" &
  daemon_pid=$!
  pids+=($daemon_pid)
  wait_until 5 test -S "$VELMAR_SOCKET" || fail "velmard did not open its socket"
}
link_open() { sim status | grep -q 'open 1'; }

# copy_programs DIR: velmard, velmarctl and velmar-boot copied into DIR (each
# behind its stand-in under an emulator), for a run as another user, who may
# not reach the build folder: a clone in a private folder (a home of mode
# 0700) keeps it from everyone else. DIR must be reachable by that user.
copy_programs() {
  local dir=$1 p
  for p in velmard velmarctl velmar-boot; do
    if [ -z "$emulator" ]; then
      cp "$programs/linux/$p" "$dir/$p"
    else
      mkdir -p "$dir/$arch"
      cp "$programs/linux/$p" "$dir/$arch/$p"
      printf '#!/bin/sh\nexec %s %s "$@"\n' "$emulator" "$dir/$arch/$p" >"$dir/$p"
    fi
    chmod 755 "$dir/$p"
  done
  [ -z "$emulator" ] || chmod 755 "$dir/$arch"
}
