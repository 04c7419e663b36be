#!/usr/bin/env bash
# The clipboard image's PNG against ImageMagick's convert on the same pixels, in one run.
#   bench/capture/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" vask_core vask_app >/dev/null
c++ -std=c++20 -O2 -I"$root" "$here/capture_bench.cpp" \
  "$build/apps/desktop/native/libvask_app.a" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcurl libbrotlienc libbrotlidec glib-2.0 gio-2.0 libarchive libsodium zlib libcrypto libpng) -pthread \
  -o "$scratch/capture_bench"
"$scratch/capture_bench" "$scratch"
