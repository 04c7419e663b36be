#!/bin/sh
# Usage: bench/workspace/run.sh [build folder]
# Builds the core library in the build folder, then the benchmark against it, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ninja -C "$build" vask_core >/dev/null
c++ -std=c++20 -O2 -pthread -I"$root" "$root/bench/workspace/workspace_bench.cpp" "$build/core/libvask_core.a" \
  -o "$build/workspace_bench"
"$build/workspace_bench"
