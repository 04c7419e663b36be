#!/bin/sh
# Usage: bench/tlpdb/run.sh [build folder]
# Builds the libraries in the build folder, then the benchmark against them, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ninja -C "$build" bench/tlpdb_bench >/dev/null
"$build/bench/tlpdb_bench"
