#!/usr/bin/env bash
# Runs the end-to-end tests against the real program under a private Xvfb display.
#   tests/e2e/run.sh <build folder> [test files...]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."

display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

export DISPLAY="$display"
export VASK_BINARY="$build/vask"
export VASK_E2E_ARTIFACTS="$build/e2e-artifacts"
# Each run gets fresh folders, so stored state never leaks between runs.
scratch="$(mktemp -d)"
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export VASK_E2E_SCRATCH="$scratch"

if [ $# -eq 0 ]; then set -- "$here"/*.test.mjs; fi
# A private session bus, so the single-instance name never meets a running Vask.
dbus-run-session -- node --test --test-concurrency=1 --test-timeout=120000 "$@"
