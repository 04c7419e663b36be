#!/bin/sh
# Usage: bench/updates/run.sh [build folder] [package MiB]
# Builds the core library in the build folder, then the benchmark against it, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
mebibytes=${2:-200}
ninja -C "$build" bench/updates_bench >/dev/null
"$build/bench/updates_bench" "$mebibytes"
