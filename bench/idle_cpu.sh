#!/usr/bin/env bash
# How busy zelvnc keeps the CPU when nothing happens: the process's CPU time over a quiet interval, as a
# share of that interval, with a daemon connected and no presenter. Not a test. With "input", a remote and
# a USB mouse are plugged in (FIFO devices, held open and silent), so that the input threads wait on them.
#   bench/idle_cpu.sh [SECONDS] [BUILD_DIR] [input]
set -euo pipefail
seconds=${1:-5}
build=${2:-build}
input=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(mktemp -d /tmp/idle-box.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$root"' EXIT
"$here/scripts/box-root.sh" "$root"
mkdir -p "$root/standins"
for tool in killall i2c.v5t; do printf '#!/bin/sh\n' > "$root/standins/$tool"; chmod +x "$root/standins/$tool"; done
printf '#!/bin/sh\n' > "$root/bin/usb_device.sh"
settle=2
if [ "$input" = input ]; then
  plug() { # plug N NAME: event device N as a FIFO named NAME, held open on descriptor 3+N
    mkdir -p "$root/sys/class/input/event$1/device"
    echo "$2" > "$root/sys/class/input/event$1/device/name"
    mkfifo "$root/dev/input/event$1"
    eval "exec $((3 + $1))<>\"\$root/dev/input/event$1\""
  }
  plug 0 rmtctl
  plug 2 mouse
  mkdir -p "$root/sys/bus/usb/devices/1-1" && echo 2 > "$root/sys/bus/usb/devices/1-1/devnum"
  settle=5 # the mouse is looked for 3 s after start-up
fi

cd "$root"
BOX_ROOT=$root PATH=$root/standins:$PATH "$here/$build/bin/zelvnc" -w 1 > "$root/out.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [ -S "$root/tmp/wps_vnc" ] && break; sleep 0.1; done
# A daemon that connects and stays silent.
python3 - "$root/tmp/wps_vnc" "$seconds" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); time.sleep(float(sys.argv[2]) + 3)
PY
daemon=$!
sleep "$settle" # start-up done, the information request answered by silence, the mouse taken
[ "$input" != input ] || grep -q "name mouse" "$root/out.log" || echo "the mouse was not taken" >&2

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
kill "$daemon" 2>/dev/null || true
echo "zelvnc idle${input:+ with a remote and a mouse}: $((after - before)) ticks of CPU in ${seconds} s at ${hz} ticks/s" \
     "= $(awk -v t=$((after - before)) -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f%%", 100 * t / hz / s }') of one core"
touch "$root/tmp/11"
wait "$pid" || true
