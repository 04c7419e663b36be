#!/usr/bin/env bash
# Runs the end-to-end tests against the real program under a private Xvfb display and a
# private session bus. Each test file gets fresh data, configuration and cache folders, so no
# stored state (recent projects, window sizes, settings) leaks from one file to the next.
#   tests/e2e/run.sh <build folder> [test files...]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."

if [ -z "${VASK_E2E_INSIDE:-}" ]; then
  display=":$(( 90 + RANDOM % 400 ))"
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  scratch="$(mktemp -d)"
  trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  # A private session bus, so the single-instance name never meets a running Vask.
  VASK_E2E_INSIDE=1 DISPLAY="$display" VASK_E2E_ROOT="$scratch" \
    dbus-run-session -- "$0" "$build" "$@"
  exit $?
fi

export VASK_BINARY="$build/vask"
export VASK_E2E_ARTIFACTS="$build/e2e-artifacts"
if [ $# -eq 0 ]; then set -- "$here"/*.test.mjs; fi
failed=()
for file in "$@"; do
  name="$(basename "$file" .test.mjs)"
  scratch="$VASK_E2E_ROOT/$name"
  mkdir -p "$scratch"
  if ! XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
      VASK_E2E_SCRATCH="$scratch" node --test --test-timeout=180000 "$file"; then
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "end-to-end tests failed: ${failed[*]}" >&2
  exit 1
fi
echo "end-to-end tests passed"
