#!/usr/bin/env bash
# The editor grammar on documents full of real-document patterns, then the problems of a warm
# build beside a plain build's, then one-word edits of a thesis through the program's build
# beside plain latexmk on a copy.   bench/realdocs/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
edits="${RUNS:-5}"
node "$here/run.mjs"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" bench/problem_builds bench/thesis_edits >/dev/null
cp -r "$repo/bench/fixtures/problems" "$scratch/project"
"$build/bench/problem_builds" "$scratch/project" "$scratch/plain.json" "$scratch/warm.json"
node "$here/problems.mjs" "$scratch/project" "$scratch/plain.json" "$scratch/warm.json"

# The same edits as thesis_edits makes: the first "converges" of main.tex, alternately.
millis() { echo $(( $(date +%s%N) / 1000000 )); }
median() { tr ' ' '\n' | sort -n | awk 'NF { a[++n] = $1 } END { print a[int((n + 1) / 2)] }'; }
thesis="$repo/bench/fixtures/thesis"
cp -r "$thesis" "$scratch/thesis-compile"
cp -r "$thesis" "$scratch/thesis-latexmk"
latexmk_build() {
  (cd "$scratch/thesis-latexmk" && latexmk -pdf -interaction=nonstopmode -halt-on-error -file-line-error \
     -synctex=1 -outdir=out main.tex >/dev/null 2>&1)
}
latexmk_build
latexmk_ms=()
for run in $(seq 0 $((edits - 1))); do
  word=$([ $((run % 2)) = 0 ] && echo converged || echo convergent)
  sed "0,/converges/s//$word/" "$thesis/main.tex" > "$scratch/thesis-latexmk/main.tex"
  start=$(millis)
  latexmk_build
  latexmk_ms+=($(( $(millis) - start )))
done
compile_ms=()
paths=()
while read -r ms path; do
  compile_ms+=("$ms")
  paths+=("$path")
done < <("$build/bench/thesis_edits" "$scratch/thesis-compile" "$edits")
[ "${#compile_ms[@]}" = "$edits" ] || { echo "thesis_edits made ${#compile_ms[@]} of $edits edits" >&2; exit 1; }
warm=$(printf '%s\n' "${paths[@]}" | grep -c '^warm$' || true)
compile_median=$(echo "${compile_ms[*]}" | median)
latexmk_median=$(echo "${latexmk_ms[*]}" | median)
per_edit=""
for i in "${!compile_ms[@]}"; do per_edit+="${per_edit:+, }${compile_ms[$i]} ms ${paths[$i]}"; done
echo "realdocs thesis one-word edit through compile: ${compile_median} ms median (each edit: ${per_edit})"
echo "realdocs thesis one-word edit with plain latexmk: ${latexmk_median} ms median (each edit: ${latexmk_ms[*]} ms)"
awk -v c="$compile_median" -v l="$latexmk_median" -v w="$warm" -v n="$edits" 'BEGIN {
  r = c / l
  printf "summary: realdocs thesis edit compile/latexmk (warm in %d of %d edits) | <= 1.0 | %.2f | %s\n", w, n, r, r <= 1.0 ? "met" : "NOT met"
}'
