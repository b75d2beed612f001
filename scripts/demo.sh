#!/usr/bin/env bash
# The main job, end to end on the simulated box: the receiver (zelvnc -w 1) under a fresh box root, the
# control-daemon stand-in, and presenters' PCs (Xvfb, x11vnc) connecting back when the receiver says READY.
# It walks from the information screen through full screen and quarters back to the information screen,
# saves each screen as a PNG in OUTPUT_DIR (default: demo-output), prints a line per step, and exits non-zero
# when a step did not show what it should. Installs and builds what it needs first (build dir: build-demo).
#   scripts/demo.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-demo-output}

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
TMPDIR=$work timeout --kill-after=10 300 build-demo/bin/receiver_demo "$out" &
demo=$!
status=0
wait "$demo" || status=$?
demo=
exit "$status"
