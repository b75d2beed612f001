#!/usr/bin/env bash
# Compiles the box build against the vendor's library interface, then builds and runs every test: for the
# box (armel, under qemu with the box's CPU), on the PC with AddressSanitizer and UndefinedBehaviorSanitizer
# (with the end-to-end tests), the threaded parts' tests on the PC with ThreadSanitizer, the Windows launcher
# under wine, and on the PC as released. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

step() { printf '\n==== %s\n' "$*"; }

scripts/setup.sh build e2e box launcher

step "Box sysroot (armel)"
scripts/armel-sysroot.sh

step "Box build against the vendor's libraries (compile only)"
cmake -S . -B build-armel-vendor -DCMAKE_TOOLCHAIN_FILE=cmake/armel.cmake -DBOX_PLATFORM=vendor -DBUILD_TESTING=OFF
cmake --build build-armel-vendor -j"$jobs"

step "Box build (armel, simulated box) under qemu"
cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/armel.cmake
cmake --build build-armel -j"$jobs"
ctest --test-dir build-armel --output-on-failure -j"$jobs"

# The end-to-end tests (presenters' PCs on Xvfb and x11vnc, the demonstration's walk-through) are slow: they
# run in this configuration only.
step "PC build with ASan and UBSan, end to end"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address -DE2E=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# ThreadSanitizer watches the threads of the receiver's core, input and sources: only their tests, and what
# those need, are built and run (labelled "threaded" in tests/CMakeLists.txt).
step "PC build with TSan, the threaded parts"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread
cmake --build build-tsan -j"$jobs" --target threaded_tests
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threaded

step "Windows launcher (mingw-w64), end to end under wine"
cmake -S launcher -B build-mingw -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
cmake --build build-mingw -j"$jobs"
ctest --test-dir build-mingw --output-on-failure
(cd build-mingw && cpack)

step "PC build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
