# Sourced by the scripts that run a test program against a fresh
# sorvane-service on 127.0.0.1 (base/tests/with_service.sh,
# host/tests/with_service_at_port.sh).

# make_test_folder: makes the folder $work, removed with the service when
# the script ends.
make_test_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-service-test.XXXXXX") || exit 1
  service_pid=
  watcher_pid=
  trap stop_test_service EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# start_test_service <caller> <service binary> [service options...]
#
# Starts the service in test mode with the given options (output in $work,
# made first if need be) and waits for its first line; sets $origin to the
# origin it listens on. The service stops when the calling script ends, also
# when that script is killed outright. Exits the script when the service
# cannot start.
start_test_service() {
  local caller=$1 service=$2
  shift 2
  if [ ! -x "$service" ]; then
    echo "$caller: the service binary $service is missing." >&2
    echo "Build the Linux edition first: cmake --preset linux && cmake --build build/linux --target sorvane-service" >&2
    exit 1
  fi
  [ -n "${work:-}" ] || make_test_folder
  # The offline writer answers deterministically; an endpoint configured in
  # the environment must not take over.
  env -u SORVANE_LLM_BASE_URL -u SORVANE_LLM_MODEL "$service" --test-mode --quiet "$@" \
    >"$work/stdout" 2>"$work/stderr" </dev/null &
  service_pid=$!
  # SIGKILL runs no trap. The watcher's output is not the test's, so that
  # nobody waits on it.
  local script_pid=$$
  (while kill -0 "$script_pid" 2>/dev/null; do sleep 1; done; kill "$service_pid" 2>/dev/null) >/dev/null 2>&1 &
  watcher_pid=$!

  origin=
  local line
  for _ in $(seq 200); do
    line=$(head -n 1 "$work/stdout" 2>/dev/null)
    if [[ $line =~ ^listening\ on\ (http://127\.0\.0\.1:[0-9]+/)$ ]]; then
      origin=${BASH_REMATCH[1]}
      return
    fi
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$caller: $service did not report where it listens." >&2
  cat "$work/stdout" "$work/stderr" >&2
  exit 1
}

stop_test_service() {
  [ -n "${watcher_pid:-}" ] && kill "$watcher_pid" 2>/dev/null
  if [ -n "${service_pid:-}" ]; then
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  [ -n "${work:-}" ] && rm -rf "$work"
}

# run_test_program <command> [arguments...]
#
# Runs the command and returns its status. With SORVANE_TEST_HANG_LIMIT=
# <seconds>, a run still going after that long is ended, and a run that hung
# or crashed (any status but 0 and 1; a test program ends with 1 when a test
# failed, and a failed test never runs again) runs once more. Every such
# second run is recorded, with the first run's last lines, in the file
# SORVANE_TEST_RERUN_LOG names, so that it shows even when it passed.
run_test_program() {
  if [ -z "${SORVANE_TEST_HANG_LIMIT:-}" ]; then
    "$@"
    return
  fi
  local output status attempt
  output=$(mktemp "${TMPDIR:-/tmp}/sorvane-test-run.XXXXXX") || return 1
  for attempt in 1 2; do
    timeout --kill-after=10 "$SORVANE_TEST_HANG_LIMIT" "$@" >"$output" 2>&1
    status=$?
    cat "$output"
    if [ $status -eq 0 ] || [ $status -eq 1 ] || [ $attempt -eq 2 ]; then
      break
    fi
    local what="ended with status $status"
    [ $status -eq 124 ] || [ $status -eq 137 ] && what="was still running after ${SORVANE_TEST_HANG_LIMIT} s"
    echo "run_test_program: $* $what; running it once more" >&2
    if [ -n "${SORVANE_TEST_RERUN_LOG:-}" ]; then
      {
        echo "== $(date -u +%FT%TZ) $* $what; its last lines:"
        tail -n 40 "$output"
      } >>"$SORVANE_TEST_RERUN_LOG"
    fi
  done
  rm -f "$output"
  return $status
}
