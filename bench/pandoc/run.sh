#!/usr/bin/env bash
# The Pandoc download, cancel and runner figures, against curl and a bare spawn in the same
# run, with the release host of the tests on 127.0.0.1.   bench/pandoc/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

ninja -C "$build" bench/pandoc_bench >/dev/null

pandoc_dir="$root/tests/pandoc"
"$pandoc_dir/make-ca.sh" "$scratch/ca"

# A release archive of the pinned size: the program, a filler that does not compress, zeros.
size=35363545
tree="$scratch/tree/pandoc-3.12.1"
mkdir -p "$tree/bin" "$tree/share" "$scratch/root/releases/3.12.1" "$scratch/root/sources/3.12.1"
printf '#!/bin/sh\nif [ "$1" = --version ]; then echo "pandoc 3.12.1"; exit 0; fi\nexec %s "$@"\n' \
  "$pandoc_dir/bin/pandoc" > "$tree/bin/pandoc"
chmod 755 "$tree/bin/pandoc"
head -c 35000000 /dev/urandom > "$tree/share/filler"
archive="$scratch/root/releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz"
tar cf "$archive" -C "$scratch/tree" pandoc-3.12.1
truncate -s "$size" "$archive"
printf 'GNU GENERAL PUBLIC LICENSE\n' > "$scratch/root/sources/3.12.1/COPYING.md"

node "$pandoc_dir/release-server.mjs" --cert "$scratch/ca/server.pem" --key "$scratch/ca/server.key" \
  --root "$scratch/root" > "$scratch/server.out" &
server=$!
for _ in $(seq 100); do [ -s "$scratch/server.out" ] && break; sleep 0.05; done
port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$scratch/server.out")
base="https://127.0.0.1:$port"

digest() { sha256sum "$1" | cut -d' ' -f1; }
licence="$scratch/root/sources/3.12.1/COPYING.md"
cat > "$scratch/release.json" <<JSON
{"archive": {"url": "$base/releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz", "sha256": "$(digest "$archive")", "maxBytes": $size},
 "licence": {"url": "$base/sources/3.12.1/COPYING.md", "sha256": "$(digest "$licence")", "maxBytes": $(stat -c %s "$licence")}}
JSON

# The floor: curl writing the same file, median of 5.
curl_seconds=$(for _ in 1 2 3 4 5; do
  curl -s --cacert "$scratch/ca/ca.pem" -o "$scratch/copy" -w '%{time_total}\n' \
    "$base/releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz"
done | sort -n | sed -n 3p)

mkdir -p "$scratch/work"
"$build/bench/pandoc_bench" "$scratch/release.json" "$scratch/ca/ca.pem" "$curl_seconds" "$pandoc_dir/bin/pandoc" "$scratch/work"
