#!/usr/bin/env bash
# Builds the front end into apps/desktop/ui/dist; installs its packages when they are missing
# or older than the lockfile.
set -euo pipefail
cd "$1"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run --silent build
