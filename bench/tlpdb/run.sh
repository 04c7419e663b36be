#!/bin/sh
# Usage: bench/tlpdb/run.sh [build folder]
# Builds the libraries in the build folder, then the benchmark against them, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ninja -C "$build" vask_core vask_app >/dev/null
c++ -std=c++20 -O2 -I"$root" "$root/bench/tlpdb/tlpdb_bench.cpp" "$build/apps/desktop/native/libvask_app.a" \
  "$build/core/libvask_core.a" -pthread -o "$build/tlpdb_bench"
"$build/tlpdb_bench"
