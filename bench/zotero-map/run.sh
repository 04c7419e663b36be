#!/usr/bin/env bash
# The Zotero mapping's figures: card item data of 5,000 cards; a 1 MiB note to Markdown
# against a bare tokenizer pass; 5,000 notes to HTML against the cmark-gfm program on the
# same texts, measured in the same run.   bench/zotero-map/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" bench/zotero_map_bench >/dev/null
"$build/bench/zotero_map_bench" "$scratch"
