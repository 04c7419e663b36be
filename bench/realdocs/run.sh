#!/usr/bin/env bash
# The editor grammar on documents full of real-document patterns, then the problems of a warm
# build beside a plain build's.   bench/realdocs/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
node "$here/run.mjs"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" bench/problem_builds >/dev/null
cp -r "$repo/bench/fixtures/problems" "$scratch/project"
"$build/bench/problem_builds" "$scratch/project" "$scratch/plain.json" "$scratch/warm.json"
node "$here/problems.mjs" "$scratch/project" "$scratch/plain.json" "$scratch/warm.json"
