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
source "$(dirname "${BASH_SOURCE[0]}")/../../base/tests/test_service.sh"

service=${1:-}
port=${2:-}
shift 2 || true
[ "${1:-}" = "--" ] && shift
if [ -z "$service" ] || ! [[ $port =~ ^[0-9]+$ ]] || [ $# -eq 0 ]; then
  echo "usage: with_service_at_port.sh <sorvane-service> <port> -- <command> [arguments...]" >&2
  exit 2
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "with_service_at_port.sh: something already listens on 127.0.0.1:$port, the port of the origin" >&2
  echo "compiled into the program under test. Stop it (a 'scripts/run service' perhaps) and run the test again." >&2
  exit 1
fi

start_test_service with_service_at_port.sh "$service" --port "$port"
if [ "$origin" != "http://127.0.0.1:$port/" ]; then
  echo "with_service_at_port.sh: $service listens on $origin instead of port $port." >&2
  exit 1
fi

export SORVANE_TEST_SERVICE=$origin
run_test_program "$@"
