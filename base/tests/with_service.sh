#!/usr/bin/env bash
# Runs a command against a fresh sorvane-service on 127.0.0.1:
#
#   with_service.sh <path of sorvane-service> -- <command> [arguments...]
#
# The service runs in test mode on a port of its choosing and publishes
# release 9.9.9 with a file of a few MB. The command sees
#   SORVANE_TEST_SERVICE       the service's origin, e.g. http://127.0.0.1:41234/
#   SORVANE_TEST_RELEASE_FILE  the file served as the release download
# The command's exit status is the script's; the service is stopped after it.
# With SORVANE_TEST_HANG_LIMIT=<seconds>, a command that hangs or crashes
# runs once more against the same service (the tests reset it as they
# start): see run_test_program in test_service.sh.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/test_service.sh"

service=${1:-}
shift || true
[ "${1:-}" = "--" ] && shift
if [ -z "$service" ] || [ $# -eq 0 ]; then
  echo "usage: with_service.sh <sorvane-service> -- <command> [arguments...]" >&2
  exit 2
fi

make_test_folder
# Random bytes, so that any reordering or loss in a download shows.
release="$work/Sorvane-Setup-9.9.9.exe"
head -c $((3 * 1024 * 1024 + 4321)) /dev/urandom >"$release"
start_test_service with_service.sh "$service" --port 0 --release-version 9.9.9 --release-file "$release"

export SORVANE_TEST_SERVICE=$origin
export SORVANE_TEST_RELEASE_FILE=$release
run_test_program "$@"
