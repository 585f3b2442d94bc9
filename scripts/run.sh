#!/usr/bin/env bash
# Installs what is missing, builds, and starts Harrowlight.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
program=build/Harrowlight.app/Contents/MacOS/harrowlight
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop session (a server, CI): run on a virtual display.
  exec xvfb-run -a -s "-screen 0 1440x900x24" "$program" "$@"
fi
exec "$program" "$@"
