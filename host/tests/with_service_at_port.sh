#!/usr/bin/env bash
# Runs a command against a fresh sorvane-service on a fixed port of
# 127.0.0.1, for programs that reach the service at the origin compiled into
# them:
#
#   with_service_at_port.sh <path of sorvane-service> <port> -- <command> [arguments...]
#
# The service runs in test mode without a release. The command sees
#   SORVANE_TEST_SERVICE   the service's origin, http://127.0.0.1:<port>/
# The command's exit status is the script's; the service is stopped after it.
# A port that something else already listens on is a failure, never shared.
# SORVANE_TEST_HANG_LIMIT works as in base/tests/with_service.sh.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../base/tests/run_test_program.sh"

service=${1:-}
port=${2:-}
shift 2 || true
[ "${1:-}" = "--" ] && shift
if [ -z "$service" ] || ! [[ $port =~ ^[0-9]+$ ]] || [ $# -eq 0 ]; then
  echo "usage: with_service_at_port.sh <sorvane-service> <port> -- <command> [arguments...]" >&2
  exit 2
fi
if [ ! -x "$service" ]; then
  echo "with_service_at_port.sh: the service binary $service is missing." >&2
  echo "Build the Linux edition first: cmake --preset linux && cmake --build build/linux --target sorvane-service" >&2
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "with_service_at_port.sh: something already listens on 127.0.0.1:$port, the port of the origin" >&2
  echo "compiled into the program under test. Stop it (a 'scripts/run service' perhaps) and run the test again." >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-port-test.XXXXXX") || exit 1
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

env -u SORVANE_LLM_BASE_URL -u SORVANE_LLM_MODEL \
  "$service" --port "$port" --test-mode --quiet >"$work/stdout" 2>"$work/stderr" </dev/null &
service_pid=$!
# Stops the service even when this script is killed outright (SIGKILL runs
# no trap), so that it never keeps the port after the test.
script_pid=$$
(while kill -0 "$script_pid" 2>/dev/null; do sleep 1; done; kill "$service_pid" 2>/dev/null) >/dev/null 2>&1 &
watcher_pid=$!

origin="http://127.0.0.1:$port/"
listening=
for _ in $(seq 200); do
  if [ "$(head -n 1 "$work/stdout" 2>/dev/null)" = "listening on $origin" ]; then
    listening=yes
    break
  fi
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$listening" ]; then
  echo "with_service_at_port.sh: $service did not start listening on 127.0.0.1:$port." >&2
  cat "$work/stdout" "$work/stderr" >&2
  exit 1
fi

export SORVANE_TEST_SERVICE=$origin
run_test_program "$@"
