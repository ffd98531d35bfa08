#!/usr/bin/env bash
# Takes the main window's screenshot for the documentation: the window at start and
# after one run from the seed chooser, side by side, into docs/main-window.png.
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/main-window.png}
source "$(dirname "$0")/screenshot-session.sh"
screenshot_session 480x400
screenshot_main_window
window=$main_window
# The client area with a margin for the frame that the window manager draws around it.
frame() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root "$work/root.png"
  convert "$work/root.png" -crop "$((WIDTH + 8))x$((HEIGHT + 28))+$((X - 4))+$((Y - 46))" +repage "$1"
}
frame "$work/before.png"
# Four lines right on the seed chooser, then "Generate from seed": seed 5.
for _ in 1 2 3 4; do xdotool mousemove --window "$window" 114 289 click 1; done
xdotool mousemove --window "$window" 100 272 click 1
sleep 1.5
xdotool mousemove 5 5
sleep 0.3
frame "$work/after.png"
mkdir -p "$(dirname "$out")"
convert "$work/before.png" \( "$work/after.png" -background white -splice 12x0 \) +append +repage "$out"
echo "wrote $out"
