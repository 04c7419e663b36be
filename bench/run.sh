#!/usr/bin/env bash
# Runs every benchmark and prints its figures.   bench/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
for bench in startup ipc lsp editor math spell build git find preview limits pictures blocks merge diff_view bibtex; do
  "$here/$bench" "$build"
done
"$here/workspace/run.sh" "$build"
"$here/history/run.sh" "$build"
"$here/tlpdb/run.sh" "$build"
"$here/updates/run.sh" "$build"
"$here/pandoc/run.sh" "$build"
node "$here/synctex/run.mjs"
