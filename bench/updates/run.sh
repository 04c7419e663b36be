#!/bin/sh
# Usage: bench/updates/run.sh [build folder] [package MiB]
# Builds the core library in the build folder, then the benchmark against it, and runs it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
mebibytes=${2:-200}
ninja -C "$build" vask_core >/dev/null
c++ -std=c++20 -O2 -I"$root" "$root/bench/updates/updates_bench.cpp" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcurl libarchive libsodium) -pthread -o "$build/updates_bench"
"$build/updates_bench" "$mebibytes"
