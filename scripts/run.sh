#!/usr/bin/env bash
# Runs the program from the build tree: the window where there is a display, else one
# unattended run with a fresh seed, saying where the picture went.
set -euo pipefail
build=${1:-build}
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build/bin/rndqvr"
fi
echo "No display: making one texture unattended (rndqvr 0)."
status=0
"$build/bin/rndqvr" 0 || status=$?
data=${XDG_DATA_HOME:-$HOME/.local/share}/rndqvr
# Only a run that made its picture names it: a failed one may leave an earlier run's.
if [[ ($status -eq 0 || $status -eq 3) && -f "$data/qvr_wall.bmp" ]]; then
  echo "The picture is $data/qvr_wall.bmp; its recipe is $data/renderer/random.tex unless the settings name another renderer folder."
fi
# Exit code 3 says that the wallpaper was not set, which without a display it never is:
# the picture was made, and that is what this run is for.
[[ $status -eq 3 ]] && status=0
exit "$status"
