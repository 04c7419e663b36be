#!/usr/bin/env bash
# The layout writer's figures on a 5,000-line main file, and the presets dialog's opening with
# 200 stored templates in the real program.   bench/layout/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
node "$here/layout.mjs"
own_display=""
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=":$(( 500 + RANDOM % 400 ))"
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  own_display=$!
  trap 'kill "$own_display" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi
dbus-run-session -- node "$here/dialog.mjs" "$build"
