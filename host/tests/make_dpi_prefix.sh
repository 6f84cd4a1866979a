#!/usr/bin/env bash
# Makes a copy of a Wine prefix whose screen has another DPI, once:
#   make_dpi_prefix.sh <source prefix> <target prefix> <dpi>
set -euo pipefail
source_prefix=$1 target_prefix=$2 dpi=$3
marker="$target_prefix/.sorvane-dpi-$dpi"
[ -f "$marker" ] && exit 0

rm -rf "$target_prefix"
# The source prefix stays in use by other tests; its registry files on disk
# are a complete prefix even if its wineserver has newer changes in memory.
cp -a "$source_prefix" "$target_prefix"
export WINEPREFIX="$target_prefix" WINEDEBUG=-all DISPLAY="${DISPLAY:-:99}"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
wineserver -w
touch "$marker"
