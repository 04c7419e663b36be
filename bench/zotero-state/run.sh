#!/usr/bin/env bash
# The Zotero sync state and web library against their floors, measured in the same run.
#   bench/zotero-state/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" vask_core vask_app >/dev/null
c++ -std=c++20 -O2 -I"$root" -DVASK_FIXTURES="\"$root/tests/fixtures\"" "$here/zotero_state_bench.cpp" \
  "$build/apps/desktop/native/libvask_app.a" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcurl glib-2.0 openssl) -pthread -o "$scratch/zotero_state_bench"
"$scratch/zotero_state_bench"
