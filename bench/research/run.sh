#!/usr/bin/env bash
# The card store on a generated space of 2,000 cards: load against cat of the same files in
# the same run, the layout write and a card save.
#   bench/research/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" vask_core vask_app >/dev/null
c++ -std=c++20 -O2 -I"$root" "$here/research_bench.cpp" \
  "$build/apps/desktop/native/libvask_app.a" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcurl libbrotlienc libbrotlidec glib-2.0 gio-2.0 libarchive libsodium zlib libcrypto) -pthread \
  -o "$scratch/research_bench"
"$scratch/research_bench" "$scratch/space"
