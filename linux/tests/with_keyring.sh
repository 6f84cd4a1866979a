#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own unlocked
# keyring, so that the Secret Service it talks to is never the user's:
#
#   with_keyring.sh <command> [arguments...]
#
# HOME, XDG_DATA_HOME (where the keyring files live), XDG_CONFIG_HOME and
# XDG_RUNTIME_DIR point into a temporary folder that is removed afterwards.
# The command's exit status is the script's.
set -uo pipefail

if [ "${1:-}" != "--inside-session" ]; then
  if [ $# -eq 0 ]; then
    echo "usage: with_keyring.sh <command> [arguments...]" >&2
    exit 2
  fi
  for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
    if ! command -v "$tool" >/dev/null; then
      echo "with_keyring.sh: $tool is missing (Debian packages dbus, gnome-keyring)." >&2
      exit 1
    fi
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-keyring.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/run"
  chmod 700 "$work/run"
  HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" \
    dbus-run-session -- bash "$0" --inside-session "$@"
  exit $?
fi
shift

daemon_pid=
stop_daemon() {
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null
    wait "$daemon_pid" 2>/dev/null
  fi
}
trap stop_daemon EXIT

# --unlock reads the login keyring's password from standard input and
# creates that keyring unlocked when it does not exist yet.
printf 'sorvane-test-keyring' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
daemon_pid=$!

# Asking the service itself before it has its name would make the bus start
# a second daemon that knows no password: wait for the name first.
answered=
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    answered=1
    break
  fi
  kill -0 "$daemon_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -n "$answered" ] && ! dbus-send --session --print-reply --dest=org.freedesktop.secrets \
     /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
     string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'; then
  answered=
fi
if [ -z "$answered" ]; then
  echo "with_keyring.sh: the Secret Service of gnome-keyring-daemon did not answer with an unlocked login keyring." >&2
  cat "$XDG_RUNTIME_DIR/keyring.log" >&2
  exit 1
fi

"$@"
