#!/usr/bin/env bash
# Runs every benchmark and prints its figures.   bench/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
all() {
  for bench in startup ipc lsp editor math spell build git find preview preview_cli limits pictures diagrams blocks merge diff_view loop bibtex board-model bibliography table cheatsheet visual panels topics board; do
    "$here/$bench" "$build"
  done
  "$here/workspace/run.sh" "$build"
  "$here/history/run.sh" "$build"
  "$here/tlpdb/run.sh" "$build"
  "$here/updates/run.sh" "$build"
  "$here/submission/run.sh" "$build"
  "$here/pandoc/run.sh" "$build"
  "$here/convert/run.sh" "$build"
  "$here/templates/run.sh" "$build"
  "$here/layout/run.sh" "$build"
  "$here/pages/run.sh" "$build"
  "$here/zotero-map/run.sh" "$build"
  "$here/research/run.sh" "$build"
  "$here/zotero-state/run.sh" "$build"
  "$here/capture/run.sh" "$build"
  "$here/zotero-sync/run.sh" "$build"
  "$here/zotero-cite" "$build"
  node "$here/synctex/run.mjs"
  "$here/realdocs/run.sh"
}
all 2>&1 | tee "$log"
node "$here/summary.mjs" "$log"
