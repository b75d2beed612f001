#!/usr/bin/env bash
# The main job on the simulated box, end to end: builds what it needs and runs it, writing the pictures
# the projector would show into OUTPUT_DIR (default: demo_out).
#   scripts/demo.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target sim_demo >/dev/null
exec build/bin/sim_demo "${1:-demo_out}"
