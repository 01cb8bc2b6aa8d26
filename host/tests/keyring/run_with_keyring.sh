#!/bin/bash
# Runs a test binary inside a private D-Bus session with an unlocked gnome-keyring (no desktop needed).
# A test may stop the daemon (SIGSTOP) to play a wedged service; whatever happens to the test, the daemon is
# continued afterwards so it can see its session end and leave.
# When the keyring cannot be used (the daemon does not start or dies, or its default keyring stays locked and
# would ask for a password), the run says so and ends with status 77, which ctest reports as a skip; under
# CI=true it ends with status 1, a failure. MARLIX_KEYRING_HOME names a home folder to use instead of a fresh
# one (to run against keyrings already kept there).
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
home=${MARLIX_KEYRING_HOME:-$scratch/home}
mkdir -p "$home" "$scratch/run"
chmod 700 "$scratch/run"
exec env HOME="$home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$home/.local/share" \
  timeout 280 dbus-run-session -- bash -c '
    unusable() {
      if [ "${CI:-}" = true ]; then
        echo "gnome-keyring is needed but could not be used: $1 (under CI=true a test that needs a real service fails rather than skips)" >&2
        exit 1
      fi
      echo "gnome-keyring is needed but could not be used: $1; the keyring tests are skipped." >&2
      exit 77
    }
    out=$(printf %s "keyring-password" | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>&1) ||
      unusable "gnome-keyring-daemon did not start: $out"
    daemon=$(printf %s "$out" | sed -n "s/^GNOME_KEYRING_PID=//p")
    locked=""
    for _ in $(seq 1 100); do
      locked=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked 2>&1)
      case "$locked" in *"boolean false"*|*"boolean true"*) break ;; esac
      sleep 0.1
    done
    case "$locked" in
      *"boolean false"*) ;;
      *"boolean true"*) unusable "its default keyring stayed locked after the unlock with the test password, so every call would ask for a password" ;;
      *) unusable "it did not answer on the session bus${daemon:+ (pid $daemon $( [ -d /proc/$daemon ] && echo "still runs" || echo "has ended"))}: $locked" ;;
    esac
    "$@"
    status=$?
    if [ $status -ne 0 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      echo "gnome-keyring-daemon${daemon:+ (pid $daemon)} stopped on its own while the tests ran." >&2
    fi
    daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk "/uint32/ {print \$2}")
    [ -n "$daemon" ] && kill -CONT "$daemon"
    exit $status' _ "$@"
