#!/usr/bin/env bash
# The template store's figures against cp -r and unzip -q in the same run.
#   bench/templates/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

ninja -C "$build" bench/templates_bench >/dev/null

# A project of 2,000 files, 150 MB in all, in 20 folders; random bytes so nothing compresses.
project="$scratch/project"
mkdir -p "$project"
head -c 150000000 /dev/urandom > "$scratch/blob"
(cd "$project" && split -n 2000 -d -a 4 "$scratch/blob" part-)
for n in $(seq -w 0 19); do
  mkdir -p "$project/dir$n"
  mv "$project"/part-${n}?? "$project/dir$n/" 2>/dev/null || true
done
rm "$scratch/blob"
printf '\\documentclass{article}\n' > "$project/dir00/part-0000"
mv "$project/dir00/part-0000" "$project/main.tex"

median3() { sort -n | sed -n 2p; }
# Seconds the command takes, with nanosecond clock readings.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
cp_seconds=$(for i in 1 2 3; do
  rm -rf "$scratch/copy"
  timed cp -r "$project" "$scratch/copy"
done | median3)
rm -rf "$scratch/copy"
"$build/bench/templates_bench" save "$scratch/store" "$project" "$cp_seconds"
rm -rf "$scratch/store"

(cd "$scratch" && zip -q -r -0 source.zip project)
unzip_seconds=$(for i in 1 2 3; do
  rm -rf "$scratch/unzipped"
  timed unzip -q -d "$scratch/unzipped" "$scratch/source.zip"
done | median3)
rm -rf "$scratch/unzipped" "$project"
mkdir -p "$scratch/parent"
"$build/bench/templates_bench" archive "$scratch/source.zip" "$scratch/parent" "$unzip_seconds"
rm -rf "$scratch/parent" "$scratch/source.zip"

"$build/bench/templates_bench" list "$scratch/list-store"
