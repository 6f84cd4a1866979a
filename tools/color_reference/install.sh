#!/usr/bin/env bash
# Installs the colour-scheme reference and its bundler into build/npm, from
# the lock file beside this script. Idempotent; quiet unless it fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dest="$root/build/npm"

command -v npm >/dev/null || { echo "color_reference: npm is missing" >&2; exit 1; }
mkdir -p "$dest"
# npm ci wants package.json beside the lock file in the install folder.
if ! cmp -s "$here/package.json" "$dest/package.json" || ! cmp -s "$here/package-lock.json" "$dest/package-lock.json" \
   || [ ! -d "$dest/node_modules/@material/material-color-utilities" ] || [ ! -d "$dest/node_modules/esbuild" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$dest/"
  log=$(mktemp)
  if ! (cd "$dest" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "color_reference: npm ci in $dest failed" >&2
    exit 1
  fi
  rm -f "$log"
fi
