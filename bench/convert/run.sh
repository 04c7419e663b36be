#!/usr/bin/env bash
# The import figures: a generated article's .docx imported against plain Pandoc in the same
# run, and the program's own passes over it; then the export figures: a generated LaTeX article
# exported against plain Pandoc.   bench/convert/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

ninja -C "$build" bench/convert_bench bench/export_bench >/dev/null
# Pandoc on PATH when there is one, else the test Pandoc.
pandoc="$(command -v pandoc || echo "$root/tests/pandoc/bin/pandoc")"
"$build/bench/convert_bench" "$pandoc" "$scratch/work"
"$build/bench/export_bench" "$pandoc" "$scratch/export"
