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
ninja -C "$build" bench/research_bench >/dev/null
"$build/bench/research_bench" "$scratch/space"
