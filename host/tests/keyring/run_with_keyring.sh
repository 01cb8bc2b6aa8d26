#!/bin/bash
# Runs a test binary inside a private D-Bus session with an unlocked gnome-keyring (no desktop needed).
# A test may stop the daemon (SIGSTOP) to play a wedged service; whatever happens to the test, the daemon is
# continued afterwards so it can see its session end and leave.
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
exec env HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share" \
  timeout 280 dbus-run-session -- bash -c '
    printf %s "keyring-password" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    "$@"
    status=$?
    daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk "/uint32/ {print \$2}")
    [ -n "$daemon" ] && kill -CONT "$daemon"
    exit $status' _ "$@"
