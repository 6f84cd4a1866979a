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
# start): see run_test_program.sh.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/run_test_program.sh"

service=${1:-}
shift || true
[ "${1:-}" = "--" ] && shift
if [ -z "$service" ] || [ $# -eq 0 ]; then
  echo "usage: with_service.sh <sorvane-service> -- <command> [arguments...]" >&2
  exit 2
fi
if [ ! -x "$service" ]; then
  echo "with_service.sh: the service binary $service is missing." >&2
  echo "Build the Linux edition first: cmake --preset linux && cmake --build build/linux --target sorvane-service" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-http-test.XXXXXX") || exit 1
service_pid=
watcher_pid=
cleanup() {
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Random bytes, so that any reordering or loss in a download shows.
release="$work/Sorvane-Setup-9.9.9.exe"
head -c $((3 * 1024 * 1024 + 4321)) /dev/urandom >"$release"

# The offline writer answers deterministically; an endpoint configured in
# the environment must not take over.
env -u SORVANE_LLM_BASE_URL -u SORVANE_LLM_MODEL \
  "$service" --port 0 --test-mode --quiet --release-version 9.9.9 --release-file "$release" \
  >"$work/stdout" 2>"$work/stderr" </dev/null &
service_pid=$!
# Stops the service even when this script is killed outright (SIGKILL runs
# no trap). Its output is not the test's, so that nobody waits on it.
script_pid=$$
(while kill -0 "$script_pid" 2>/dev/null; do sleep 1; done; kill "$service_pid" 2>/dev/null) >/dev/null 2>&1 &
watcher_pid=$!

origin=
for _ in $(seq 200); do
  line=$(head -n 1 "$work/stdout" 2>/dev/null)
  if [[ $line =~ ^listening\ on\ (http://127\.0\.0\.1:[0-9]+/)$ ]]; then
    origin=${BASH_REMATCH[1]}
    break
  fi
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$origin" ]; then
  echo "with_service.sh: $service did not report its port." >&2
  cat "$work/stdout" "$work/stderr" >&2
  exit 1
fi

export SORVANE_TEST_SERVICE=$origin
export SORVANE_TEST_RELEASE_FILE=$release
run_test_program "$@"
