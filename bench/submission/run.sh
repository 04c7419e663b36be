#!/bin/sh
# Usage: bench/submission/run.sh [build folder]
# Builds the core library in the build folder, then the benchmark against it, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ninja -C "$build" vask_core >/dev/null
c++ -std=c++20 -O2 -pthread -I"$root" "$root/bench/submission/submission_bench.cpp" "$build/core/libvask_core.a" \
  -lz -o "$build/submission_bench"
"$build/submission_bench"
