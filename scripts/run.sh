#!/bin/bash
# Set up, build and open the application window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is set; opening the window on a virtual display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./build/marlix "$@"
fi
exec ./build/marlix "$@"
