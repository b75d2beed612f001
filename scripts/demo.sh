#!/usr/bin/env bash
# The main job, end to end on the simulated box: the receiver (zelvnc -w 1) under a fresh box root, the
# control-daemon stand-in, and presenters' PCs (Xvfb, x11vnc) connecting back when the receiver says READY.
# It walks from the information screen through full screen and quarters back to the information screen,
# saves each screen as a PNG in OUTPUT_DIR (default: demo-output), prints a line per step, and exits non-zero
# when a step did not show what it should. Installs and builds what it needs first (build dir: build-demo).
# With --live the box shows the information screen and then runs until Ctrl-C (or `quit`): watched and driven
# from a VNC viewer on 127.0.0.1:PORT (default 5900), the daemon stand-in's commands typed in this terminal.
#   scripts/demo.sh [--live[=PORT]] [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
live=
for arg in "$@"; do
  case $arg in --live | --live=*) live=1 ;; esac
done

scripts/setup.sh build e2e
echo "demo: building (build-demo/)"
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DE2E=ON >/dev/null
cmake --build build-demo -j"$(nproc)" --target receiver_demo >/dev/null

# Each wait of the walk-through is bounded; this bounds the whole. The processes it starts die with it; the
# box root and the PCs' files go into a directory of this run's own, removed whatever happens.
work=$(mktemp -d /tmp/zelbox-demo.XXXXXX)
demo=
cleanup() {
  if [ -n "$demo" ]; then kill "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ -n "$live" ]; then
  # A person's session has no time bound, and it reads what they type: a job started with & would read
  # /dev/null, and timeout would put it where it cannot read the terminal.
  TMPDIR=$work build-demo/bin/receiver_demo "$@" <&0 &
else
  TMPDIR=$work timeout --kill-after=10 300 build-demo/bin/receiver_demo "$@" &
fi
demo=$!
status=0
wait "$demo" || status=$?
demo=
exit "$status"
