#!/bin/bash
# Runs a test binary inside a private D-Bus session with an unlocked gnome-keyring (no desktop needed).
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
exec env HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share" \
  timeout 280 dbus-run-session -- bash -c '
    printf %s "keyring-password" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    "$@"' _ "$@"
