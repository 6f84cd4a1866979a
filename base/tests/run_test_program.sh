# Sourced by the scripts that start a service around a test program.
#
#   run_test_program <command> [arguments...]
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
