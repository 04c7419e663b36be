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

ninja -C "$build" vask_core >/dev/null
c++ -std=c++20 -O2 -I"$root" "$here/convert_bench.cpp" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcurl libarchive libcrypto glib-2.0 zlib) -pthread -o "$scratch/convert_bench"
c++ -std=c++20 -O2 -I"$root" "$here/export_bench.cpp" "$build/core/libvask_core.a" \
  $(pkg-config --libs libcurl libarchive libcrypto glib-2.0 zlib) -pthread -o "$scratch/export_bench"
# Pandoc on PATH when there is one, else the test Pandoc.
pandoc="$(command -v pandoc || echo "$root/tests/pandoc/bin/pandoc")"
"$scratch/convert_bench" "$pandoc" "$scratch/work"
"$scratch/export_bench" "$pandoc" "$scratch/export"
