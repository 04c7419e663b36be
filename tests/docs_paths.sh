#!/usr/bin/env bash
# Every repository path that docs/architecture.md names must exist, so the page can't drift
# from the tree after a move. A module may be named without its extension (core/build/tex).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
page="$root/docs/architecture.md"
missing=0
while read -r path; do
  path="${path%/}"
  case "$path" in src/*) candidate="apps/desktop/ui/$path" ;; *) candidate="$path" ;; esac
  found=""
  for suffix in "" .cpp .hpp .ts .tsx .sh .mjs; do
    if [ -e "$root/$candidate$suffix" ]; then found=1; break; fi
  done
  if [ -z "$found" ]; then
    echo "docs/architecture.md names $path, which doesn't exist"
    missing=1
  fi
done < <(grep -oE '(^|[ `(])(core|apps|tests|bench|scripts|src)/[A-Za-z0-9_./-]*[A-Za-z0-9_/]' "$page" \
           | sed -E 's/^[ `(]//' | grep -v '<' | sort -u)
exit $missing
