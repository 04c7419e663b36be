#!/usr/bin/env bash
# Page extraction and page fetch against their floors, measured in the same run: a bare
# tokenizer pass, and a plain libcurl GET plus extraction from a loopback server.
#   bench/pages/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" bench/pages_bench >/dev/null
"$build/bench/pages_bench" "$scratch"
