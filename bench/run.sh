#!/usr/bin/env bash
# Runs every benchmark, also past one that fails, and prints its figures in one table; exits
# non-zero when any benchmark failed.   bench/run.sh [build folder]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
benches=(startup memory ipc lsp editor math spell build git find preview preview_cli limits pictures diagrams blocks merge
  diff_view loop bibtex board-model bibliography table cheatsheet visual panels topics board
  workspace/run.sh history/run.sh tlpdb/run.sh updates/run.sh submission/run.sh pandoc/run.sh convert/run.sh
  templates/run.sh layout/run.sh pages/run.sh zotero-map/run.sh research/run.sh zotero-state/run.sh capture/run.sh
  zotero-sync/run.sh zotero-cite synctex/run.mjs realdocs/run.sh)
failed=0
for bench in "${benches[@]}"; do
  case "$bench" in
    *.mjs) command=(node "$here/$bench") ;;
    *) command=("$here/$bench" "$build") ;;
  esac
  "${command[@]}" 2>&1 | tee -a "$log"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "bench failed: ${bench%/run.*} (exit $status)" | tee -a "$log"
    failed=$((failed + 1))
  fi
done
node "$here/summary.mjs" "$log"
[ "$failed" -eq 0 ]
