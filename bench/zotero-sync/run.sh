#!/usr/bin/env bash
# The sync round's figures over an in-memory library (no network): first sync of 5,000 items
# against writing the same 5,000 card files; an unchanged sync's requests and time; 20 remote
# plus 20 local changes; 5,000 new cards pushed.   bench/zotero-sync/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" vask_core >/dev/null
c++ -std=c++20 -O2 -I"$root" "$here/zotero_sync_bench.cpp" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcmark-gfm libcurl glib-2.0 gio-2.0 libarchive libsodium zlib openssl librsvg-2.0 pangocairo pangoft2 fontconfig cairo-pdf) -lcmark-gfm-extensions -pthread -o "$scratch/zotero_sync_bench"
"$scratch/zotero_sync_bench" "$scratch"
