#!/usr/bin/env bash
# The sync round's figures against the web API stand-in over loopback HTTPS, each beside a plain
# floor timed in the same run.   bench/zotero-sync/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" bench/zotero_sync_bench >/dev/null
"$build/bench/zotero_sync_bench" "$scratch"
