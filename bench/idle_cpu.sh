#!/usr/bin/env bash
# How busy zelvnc keeps the CPU when nothing happens: the process's CPU time over a quiet interval, as a
# share of that interval, with a daemon connected and no presenter. Not a test.
#   bench/idle_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-5}
build=${2:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(mktemp -d /tmp/idle-box.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$root"' EXIT
"$here/scripts/box-root.sh" "$root"
mkdir -p "$root/standins"
for tool in killall i2c.v5t; do printf '#!/bin/sh\n' > "$root/standins/$tool"; chmod +x "$root/standins/$tool"; done
printf '#!/bin/sh\n' > "$root/bin/usb_device.sh"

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
sleep 2 # start-up done, the information request answered by silence

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
kill "$daemon" 2>/dev/null || true
echo "zelvnc idle: $((after - before)) ticks of CPU in ${seconds} s at ${hz} ticks/s" \
     "= $(awk -v t=$((after - before)) -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f%%", 100 * t / hz / s }') of one core"
touch "$root/tmp/11"
wait "$pid" || true
