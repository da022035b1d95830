#!/bin/sh
# Runs a test program against a private Secret Service: a fresh D-Bus session bus and a
# gnome-keyring-daemon whose login keyring lives in a throw-away home folder and is unlocked
# with a test password. Works without a display and as root. Usage: with-secret-service.sh PROGRAM [ARGS...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true
export OMBRIX_TEST_SECRET_SERVICE=1
# dbus-run-session ends the bus (and with it the keyring daemon) when the program ends.
status=0
dbus-run-session -- sh -c '
  if ! printf "%s" "ombrix-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
    echo "with-secret-service.sh: gnome-keyring-daemon did not start" >&2
    exit 99
  fi
  exec "$@"' sh "$@" || status=$?
exit $status
