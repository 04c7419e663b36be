#!/usr/bin/env bash
# The layout writer's figures on a 5,000-line main file.   bench/layout/run.sh [build folder]
# (The build folder is not needed: the catalogue runs from the front-end sources.)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
node "$here/layout.mjs"
