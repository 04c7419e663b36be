#!/usr/bin/env bash
# The Zotero sync state and web library against their floors, measured in the same run.
#   bench/zotero-state/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" bench/zotero_state_bench >/dev/null
"$build/bench/zotero_state_bench"
