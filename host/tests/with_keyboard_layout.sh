#!/usr/bin/env bash
# Runs a command with the X display's keyboard layout switched, and puts the
# previous layout back afterwards however the command ends:
#
#   with_keyboard_layout.sh <layout> -- <command> [arguments...]
#
# The command sees SORVANE_EXPECTED_LAYOUT=<layout>. Wine reads the layout
# when a program starts, so the command must start the program itself.
set -uo pipefail
layout=${1:-}
shift || true
[ "${1:-}" = "--" ] && shift
if [ -z "$layout" ] || [ $# -eq 0 ]; then
  echo "usage: with_keyboard_layout.sh <layout> -- <command> [arguments...]" >&2
  exit 2
fi
previous=$(setxkbmap -query | awk '/^layout:/ {print $2}')
restore() { setxkbmap "${previous:-us}"; }
trap restore EXIT
setxkbmap "$layout" || exit 1
SORVANE_EXPECTED_LAYOUT=$layout "$@"
