#!/usr/bin/env bash
# The sync round's figures against the web API stand-in over loopback HTTPS, each beside a plain
# floor timed in the same run.   bench/zotero-sync/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" vask_core vask_app >/dev/null
c++ -std=c++20 -O2 -I"$root" -DVASK_FIXTURES="\"$root/tests/fixtures\"" "$here/zotero_sync_bench.cpp" \
  "$build/apps/desktop/native/libvask_app.a" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcmark-gfm libcurl glib-2.0 gio-2.0 libarchive libsodium zlib openssl librsvg-2.0 pangocairo pangoft2 fontconfig cairo-pdf) -lcmark-gfm-extensions -pthread -o "$scratch/zotero_sync_bench"
"$scratch/zotero_sync_bench" "$scratch"
