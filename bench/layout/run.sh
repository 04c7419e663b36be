#!/usr/bin/env bash
# The layout writer's figures on a 5,000-line main file, and the presets dialog's opening with
# 200 stored templates in the real program.   bench/layout/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
node "$here/layout.mjs"
source "$here/../display.sh"
trap '[ -n "$own_display" ] && kill "$own_display" 2>/dev/null || true' EXIT
dbus-run-session -- node "$here/dialog.mjs" "$build"
