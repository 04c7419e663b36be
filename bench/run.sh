#!/usr/bin/env bash
# Runs every benchmark and prints its figures.   bench/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for bench in startup ipc lsp editor; do
  "$here/$bench" "${1:-$here/../build}"
done
