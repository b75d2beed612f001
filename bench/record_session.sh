#!/bin/bash
# Records a real x11vnc session for bench_session: an X display (Xvfb, 1024x768x24) cycling through photo-like
# pictures (presenter_screen --animate, a new whole screen every 100 ms), served by x11vnc connecting to
# bench's recording proxy (rfb_record) on loopback, which keeps what the server sends for UPDATES updates.
# The recording is large and regenerated rather than kept in the repository.
#
#   bench/record_session.sh OUT_FILE [UPDATES] [BUILD_DIR]     BUILD_DIR: a build with -DE2E=ON (default build)
set -euo pipefail

out=${1:?usage: bench/record_session.sh OUT_FILE [UPDATES] [BUILD_DIR]}
updates=${2:-200}
bin=$(cd "${3:-build}" && pwd)/bin
for p in rfb_record presenter_screen; do
    [ -x "$bin/$p" ] || { echo "record_session: $bin/$p missing (build it, with -DE2E=ON)" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/record_session.XXXXXX)
pids=()
finish() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap finish EXIT

# Each program tells on a pipe when it is ready; every read of it is bounded.
started() { # NAME FIFO: reads one line the program writes, within 20 s
    local line
    read -r -t 20 line <"$2" || { echo "record_session: $1 did not start (logs in $tmp)" >&2; exit 1; }
    echo "$line"
}

mkfifo "$tmp/display" "$tmp/screen" "$tmp/port"
timeout 300 Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
display=:$(started Xvfb "$tmp/display")

DISPLAY=$display timeout 300 "$bin/presenter_screen" --animate 1 >"$tmp/screen" 2>"$tmp/screen.log" &
pids+=($!)
[ "$(started presenter_screen "$tmp/screen")" = ready ]

timeout 240 "$bin/rfb_record" "$out" "$updates" >"$tmp/port" &
recorder=$!
pids+=($recorder)
port=$(started rfb_record "$tmp/port")

timeout 240 x11vnc -display "$display" -connect_or_exit "127.0.0.1:$port" -rfbport 0 -localhost -nopw -norc \
    -noipv6 -nocursor -q >"$tmp/x11vnc.log" 2>&1 &
pids+=($!)

wait "$recorder"
