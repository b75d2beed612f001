#!/usr/bin/env bash
# Starts the box's receiver (an armel build) under qemu with the box's CPU again and again, each time on a
# fresh box root, and counts the starts that never finish. Not a test. A start has finished when the control
# socket is there and the receiver, once a daemon has connected, asks it for the box's information
# (GETINFO); then the shut-down marker is laid and the receiver must exit. A start or an exit that outlives
# its bound is a stall: the receiver is stopped and every thread's stack taken (with --gdb, through qemu's
# gdb stub, which is attached from the start; otherwise what the host sees of each thread), then it is killed.
#   bench/startup_loop.sh BUILD_DIR [COUNT] [--gdb]
# Environment: START_BOUND (s, default 60), EXIT_BOUND (s, default 30), ZELVNC_ARGS (default "-w 1"),
# STALL_DIR (where stalled runs' logs and stacks are kept, default /tmp/startup-stalls).
set -euo pipefail
build=$(cd "${1:?usage: startup_loop.sh BUILD_DIR [COUNT] [--gdb]}" && pwd)
count=${2:-300}
use_gdb=${3:-}
start_bound=${START_BOUND:-60}
exit_bound=${EXIT_BOUND:-30}
stall_dir=${STALL_DIR:-/tmp/startup-stalls}
here=$(cd "$(dirname "$0")/.." && pwd)
sysroot=$(sed -n 's/^ARMEL_SYSROOT:PATH=//p' "$build/CMakeCache.txt")
[ -n "$sysroot" ] || { echo "startup_loop: $build is not an armel build" >&2; exit 1; }
if [ "$use_gdb" = --gdb ] && ! command -v gdb-multiarch > /dev/null; then
  apt-get install -y gdb-multiarch > /dev/null
fi

# DirectFB lists its module directories, which a 32-bit program under qemu cannot do on the host's ext4:
# a copy of our own on tmpfs (the tests' copy may be replaced under us by a test run).
modules=$(mktemp -d /dev/shm/startup-loop-dfb.XXXXXX)
root=
pid=
gdb_pid=
end_run() { # ends this run's processes, each by its own PID, and removes its box root
  local p
  for p in $pid $gdb_pid; do kill -KILL "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done
  if [ -n "$root" ]; then rm -rf "$root"; fi
  pid= gdb_pid= root=
}
trap 'end_run; rm -rf "$modules"' EXIT
cmake -DSRC="$sysroot/usr/lib/arm-linux-gnueabi/directfb-1.7-7" -DDEST="$modules" -P "$here/tests/directfb_modules.cmake"
mkdir -p "$stall_dir"

# The daemon's side of one run: waits for the socket, connects, reads up to GETINFO, lays the shut-down
# marker and waits for the receiver to exit. Prints "ok START_S EXIT_S", or what went wrong: the phase that
# outlived its bound, or a connection closed before GETINFO (a receiver that ended).
daemon='
import os, select, socket, sys, time
root, pid, start_bound, exit_bound = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
t0 = time.monotonic()
def left(bound): return bound - (time.monotonic() - t0)
path = root + "/tmp/wps_vnc"
s = None
while s is None:
    try:
        s = socket.socket(socket.AF_UNIX); s.connect(path)
    except OSError:
        s.close(); s = None
        if left(start_bound) <= 0: print("stall socket"); sys.exit(1)
        time.sleep(0.01)
got = b""
while b"GETINFO\n\x1a\n" not in got:
    if left(start_bound) <= 0 or not select.select([s], [], [], max(left(start_bound), 0))[0]:
        print("stall getinfo"); sys.exit(1)
    try:
        data = s.recv(4096)
    except OSError:
        data = b""
    if not data: print("closed before GETINFO"); sys.exit(1)
    got += data
started = time.monotonic() - t0
open(root + "/tmp/11", "w").close()
t1 = time.monotonic()
pidfd = os.pidfd_open(pid)
if not select.select([pidfd], [], [], exit_bound)[0]: print("stall exit"); sys.exit(1)
print("ok %.3f %.3f" % (started, time.monotonic() - t1))
'

starts=0 stalls=0 failures=0
times=()
port=$((20000 + $$ % 20000))
for ((i = 1; i <= count; ++i)); do
  root=$(mktemp -d /tmp/startup-box.XXXXXX)
  "$here/scripts/box-root.sh" "$root"
  gdb_opt=()
  [ "$use_gdb" = --gdb ] && gdb_opt=(-g "$port")
  (cd "$root" && exec env BOX_ROOT="$root" WMT_SIM_MEM="$root/tmp/wmt_sim_mem" WMT_SIM_SCREEN="$root/screen.png" \
     PATH="$root/standins:$PATH" ZELVNC_LISTEN_ADDRESS=127.0.0.1 DFBARGS="system=dummy,module-dir=$modules" \
     qemu-arm-static -cpu arm926 -L "$sysroot" "${gdb_opt[@]}" "$build/bin/zelvnc" ${ZELVNC_ARGS:--w 1} \
     < /dev/null > "$root/out.log" 2>&1) &
  pid=$!
  if [ "$use_gdb" = --gdb ]; then
    # A signal to the receiver ends the continue with the receiver stopped, and the stacks follow.
    gdb-multiarch -nx -batch -ex 'set pagination off' -ex "set sysroot $sysroot" -ex "file $build/bin/zelvnc" \
      -ex "target remote 127.0.0.1:$port" -ex continue -ex 'info threads' -ex 'thread apply all bt' \
      < /dev/null > "$root/stacks.txt" 2> "$root/gdb.log" &
    gdb_pid=$!
  fi
  result=$(python3 -c "$daemon" "$root" "$pid" "$start_bound" "$exit_bound") || true
  starts=$((starts + 1))
  if [ "${result%% *}" = ok ]; then
    read -r _ start_s exit_s <<< "$result"
    times+=("$start_s $exit_s")
    wait "$pid" 2> /dev/null || true
    pid=
    if [ -n "$gdb_pid" ]; then timeout 30 tail --pid="$gdb_pid" -f /dev/null || true; fi
  else
    case $result in stall*) stalls=$((stalls + 1)) ;; *) failures=$((failures + 1)) ;; esac
    keep="$stall_dir/$(date -u +%H%M%S)-$i"
    mkdir -p "$keep"
    for task in /proc/"$pid"/task/*; do # what the host sees: each thread's name, system call and wait
      [ -d "$task" ] && echo "$(basename "$task") $(cat "$task/comm") wchan=$(cat "$task/wchan") syscall=$(cat "$task/syscall")"
    done > "$keep/host-threads.txt" 2>&1 || true
    if [ -n "$gdb_pid" ]; then
      kill -INT "$pid" 2> /dev/null || true
      timeout 60 tail --pid="$gdb_pid" -f /dev/null || true
    fi
    cp "$root"/out.log "$root"/tmp/commands.log "$root"/stacks.txt "$keep/" 2> /dev/null || true
    echo "run $i: $result (kept in $keep)"
  fi
  end_run
  ((i % 25 == 0)) && echo "$i starts, $stalls stalls, $failures other failures"
done

printf '%s\n' "${times[@]}" | python3 -c '
import sys, statistics
rows = [tuple(map(float, l.split())) for l in sys.stdin if l.strip()]
if rows:
    s = sorted(r[0] for r in rows); e = sorted(r[1] for r in rows)
    print("start s: median %.2f, 95th %.2f, max %.2f; exit s: median %.2f, max %.2f" %
          (statistics.median(s), s[int(0.95 * (len(s) - 1))], s[-1], statistics.median(e), e[-1]))'
echo "$starts starts, $stalls stalls, $failures other failures"
