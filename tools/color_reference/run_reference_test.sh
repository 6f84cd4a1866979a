#!/usr/bin/env bash
# Runs the colour-scheme comparison: bundles print_schemes.mjs, prints the
# reference schemes for the given seeds into the current folder, then runs
# the test binary (through the emulator, if any) against that file.
# Usage: run_reference_test.sh <seeds, comma-separated hex> <command...>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
modules="$root/build/npm/node_modules"
seeds=$1
shift

if [ ! -x "$modules/.bin/esbuild" ] || [ ! -d "$modules/@material/material-color-utilities" ]; then
  echo "color_reference: $modules is not installed; run tools/color_reference/install.sh" >&2
  exit 1
fi

# The package is ES modules with extensionless imports, which Node will not
# load as they are; a bundle resolves them once.
NODE_PATH="$modules" "$modules/.bin/esbuild" "$here/print_schemes.mjs" --bundle --platform=node --format=esm \
  --log-level=warning --outfile=color_reference.mjs
IFS=, read -r -a seed_list <<<"$seeds"
node color_reference.mjs "${seed_list[@]}" >color_reference.txt

SORVANE_COLOR_REFERENCE=color_reference.txt exec "$@" --gtest_filter='ColorSchemeReference.*'
