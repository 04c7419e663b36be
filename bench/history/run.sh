#!/bin/sh
# Usage: bench/history/run.sh [build folder] [snapshots]
# Builds the core library in the build folder, then the benchmark against it, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${2:-10000}
ninja -C "$build" vask_core >/dev/null
c++ -std=c++20 -O2 -I"$root" "$root/bench/history/history_bench.cpp" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcrypto) -o "$build/history_bench"
"$build/history_bench" "$count"
