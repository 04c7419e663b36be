#!/usr/bin/env bash
# The editor grammar on documents full of real-document patterns.   bench/realdocs/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
node "$here/run.mjs"
