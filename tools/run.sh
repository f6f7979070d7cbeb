#!/bin/sh
# Runs the program the way `make run` does: on the display when there is one;
# on a machine without one, on a virtual frame buffer (xvfb-run), where the
# program saves a picture of its main window to the file ZENTORA_SNAPSHOT names,
# prints that path and quits.
set -e
if [ -n "$DISPLAY" ] || ! command -v xvfb-run >/dev/null 2>&1; then
  exec "$@"
fi
ZENTORA_SNAPSHOT="${ZENTORA_SNAPSHOT:-$PWD/zentora-main-window.png}"
export ZENTORA_SNAPSHOT
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
