#!/usr/bin/env bash
# Page extraction and page fetch against their floors, measured in the same run: a bare
# tokenizer pass, and a plain libcurl GET plus extraction from a loopback server.
#   bench/pages/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" vask_core vask_app >/dev/null
c++ -std=c++20 -O2 -I"$root" "$here/pages_bench.cpp" \
  "$build/apps/desktop/native/libvask_app.a" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcurl) -pthread -o "$scratch/pages_bench"
"$scratch/pages_bench" "$scratch"
