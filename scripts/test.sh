#!/usr/bin/env bash
# Compiles the box build against the vendor's library interface, then builds and runs every test: for the
# box (armel, under qemu with the box's CPU), on the PC with AddressSanitizer and UndefinedBehaviorSanitizer,
# and on the PC as released. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

step() { printf '\n==== %s\n' "$*"; }

scripts/setup.sh build box launcher

step "Box sysroot (armel)"
scripts/armel-sysroot.sh

step "Box build against the vendor's libraries (compile only)"
cmake -S . -B build-armel-vendor -DCMAKE_TOOLCHAIN_FILE=cmake/armel.cmake -DBOX_PLATFORM=vendor -DBUILD_TESTING=OFF
cmake --build build-armel-vendor -j"$jobs"

step "Box build (armel, simulated box) under qemu"
cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/armel.cmake
cmake --build build-armel -j"$jobs"
ctest --test-dir build-armel --output-on-failure -j"$jobs"

step "PC build with ASan and UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

step "Windows launcher (mingw-w64), end to end under wine"
cmake -S launcher -B build-mingw -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
cmake --build build-mingw -j"$jobs"
ctest --test-dir build-mingw --output-on-failure

step "PC build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
