#!/bin/sh
# Usage: bench/history/run.sh [build folder] [snapshots]
# Builds the core library in the build folder, then the benchmark against it, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${2:-10000}
ninja -C "$build" bench/history_bench >/dev/null
"$build/bench/history_bench" "$count"
