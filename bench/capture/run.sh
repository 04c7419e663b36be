#!/usr/bin/env bash
# The clipboard image's PNG against ImageMagick's convert on the same pixels, in one run.
#   bench/capture/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ninja -C "$build" bench/capture_bench >/dev/null
"$build/bench/capture_bench" "$scratch"

# The press of the shortcut to the dialog, in the real program.
source "$here/../display.sh"
trap '[ -n "$own_display" ] && kill $own_display; rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
# The guide of a first start goes into the scratch folder, not the home folder.
export VASK_DOCUMENTS_DIR="$scratch/Documents"
dbus-run-session -- node "$here/press.mjs" "$build/vask"
