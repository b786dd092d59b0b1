#!/usr/bin/env bash
# Installs web/node_modules exactly as the lockfile says (npm ci), once per
# lockfile: several build folders share the one node_modules, so the install
# is serialised with a lock and skipped when the lockfile has not changed.
set -euo pipefail
web_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$web_dir"
exec 9>"$web_dir/node_modules.lock"
flock 9
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f node_modules/.lock-hash ] && [ "$(cat node_modules/.lock-hash)" = "$wanted" ]; then
  exit 0
fi
npm ci --no-audit --no-fund
echo "$wanted" > node_modules/.lock-hash
