#!/usr/bin/env bash
# Installs what is missing, builds the program (its bundle alone: the tests are built by the
# test command, in the same build folder), and starts Harrowlight.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
HL_BUILD_TARGETS=harrowlight_bundle bash scripts/build.sh
program=${HL_BUILD_DIR:-build}/Harrowlight.app/Contents/MacOS/harrowlight
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop session (a server, CI): run on a virtual display, where nothing can be seen, so
  # say so. The shell that says it becomes the program, so the number it gives is the program's.
  exec xvfb-run -a -s "-screen 0 1440x900x24" sh -c \
    'echo "No display: Harrowlight runs on the virtual display $DISPLAY (xvfb-run), where nothing is shown; stop it with Ctrl+C or kill $$." >&2; exec "$0" "$@"' \
    "$program" "$@"
fi
exec "$program" "$@"
