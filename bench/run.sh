#!/usr/bin/env bash
# Runs every benchmark and prints its figures.   bench/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
for bench in startup ipc lsp editor spell build git find preview; do
  "$here/$bench" "$build"
done
"$here/workspace/run.sh" "$build"
"$here/history/run.sh" "$build"
node "$here/synctex/run.mjs"
"$here/realdocs/run.sh"
