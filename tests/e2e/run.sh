#!/usr/bin/env bash
# Runs the end-to-end tests against the real program under a private Xvfb display. Each test
# file gets its own session bus (so the single-instance name never meets another file's
# program), fresh data, configuration, cache and documents folders (so no stored state leaks
# from one file to the next, and the guide a first start writes stays out of the home folder),
# and a time limit after which it and everything it started are killed.
#   tests/e2e/run.sh <build folder> [test files...]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."
limit="${VASK_E2E_FILE_TIMEOUT:-240}"
# A file that failed runs once more while the run is younger than this: a web page that
# crashed in the software renderer, or a wait outrun on a loaded machine, fails one run, not
# every one. The end of the run names each such file and its first failure either way.
retry_until=$(( SECONDS + ${VASK_E2E_RETRY_WINDOW:-1500} ))

root="$(mktemp -d)"
# The server picks a free display number itself and writes it once it listens: a number
# picked at random may be another run's.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$root/display" >/dev/null 2>&1 &
xvfb=$!
group=""
cleanup() {
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for _ in $(seq 300); do grep -q . "$root/display" && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
display=":$(head -n 1 "$root/display")"
if [ "$display" = ":" ]; then echo "Xvfb did not start within 30 s" >&2; exit 1; fi

export DISPLAY="$display"
export VASK_BINARY="$build/vask"
export VASK_E2E_ARTIFACTS="$build/e2e-artifacts"
mkdir -p "$VASK_E2E_ARTIFACTS"

# Runs one file; answers its status (124 when it hit the limit).
run_file() {
  local file="$1" name scratch status=0
  name="$(basename "$file" .test.mjs)"
  scratch="$root/$name.$RANDOM"
  output="$scratch/output.txt"
  mkdir -p "$scratch/Documents"
  # timeout leads its own process group; killing the group afterwards ends whatever the file
  # left running (the driver, the program and its web processes).
  XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
    VASK_E2E_SCRATCH="$scratch" VASK_DOCUMENTS_DIR="$scratch/Documents" \
    timeout -k 10 "$limit" dbus-run-session -- node --test --test-timeout=180000 "$file" > >(tee "$output") &
  group=$!
  # What was still running shortly before the limit, for the report of a file that hangs.
  local begun=$SECONDS captured=""
  while kill -0 "$group" 2>/dev/null; do
    if [ -z "$captured" ] && [ $(( SECONDS - begun )) -ge $(( limit - 5 )) ]; then
      captured=1
      ps -eo pid,pgid,etime,args | awk -v g="$group" 'NR == 1 || $2 == g' >"$VASK_E2E_ARTIFACTS/$name-processes.txt"
      import -display "$display" -window root "$VASK_E2E_ARTIFACTS/$name-hang.png" 2>/dev/null || true
    fi
    sleep 0.2
  done
  wait "$group" || status=$?
  kill -KILL -- "-$group" 2>/dev/null || true
  group=""
  # tee may still be writing the file's last lines, which the caller reads after a failure.
  [ "$status" -eq 0 ] || sleep 1
  return "$status"
}

if [ $# -eq 0 ]; then set -- "$here"/*.test.mjs; fi
failed=()
report=()
for file in "$@"; do
  name="$(basename "$file" .test.mjs)"
  started=$SECONDS
  status=0
  run_file "$file" || status=$?
  again=""
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    report+=("$name stopped after $limit s; processes left: $(tr '\n' ';' <"$VASK_E2E_ARTIFACTS/$name-processes.txt" 2>/dev/null)")
    again="hit its time limit"
  elif [ "$status" -ne 0 ] && grep -q -e "because of page crash or hang" -e "the web page's process ended: it crashed" "$output" 2>/dev/null; then
    report+=("$name: the web page crashed or hung; $(grep -m1 "^ *not ok" "$output" | sed 's/^ *//')")
    again="lost its web page"
  elif [ "$status" -ne 0 ]; then
    report+=("$name failed: $(grep -m1 "^ *not ok" "$output" | sed 's/^ *//'); $(grep -m1 "^ *error:" "$output" | sed 's/^ *//' | cut -c1-400)")
    again="failed"
  fi
  if [ -n "$again" ] && [ "$SECONDS" -lt "$retry_until" ]; then
    echo "# $name $again; running it once more" >&2
    status=0
    run_file "$file" || status=$?
  fi
  echo "# $name: $(( SECONDS - started )) s"
  [ "$status" -eq 0 ] || failed+=("$name")
done
for line in "${report[@]}"; do echo "end-to-end: $line" >&2; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "end-to-end tests failed: ${failed[*]}" >&2
  exit 1
fi
echo "end-to-end tests passed"
