#!/bin/sh
# Usage: bench/submission/run.sh [build folder]
# Builds the core library in the build folder, then the benchmark against it, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ninja -C "$build" bench/submission_bench >/dev/null
"$build/bench/submission_bench"
