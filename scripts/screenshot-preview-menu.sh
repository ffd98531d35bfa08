#!/usr/bin/env bash
# Takes the screenshot of the preview's menu for the documentation: the main window after a
# run from seed 5, with the menu opened by a right click on the preview, into
# docs/preview-menu.png.
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/preview-menu.png}
source "$(dirname "$0")/screenshot-session.sh"
screenshot_session 480x400
screenshot_main_window
window=$main_window
# Four lines right on the seed chooser, then "Generate from seed": seed 5.
for _ in 1 2 3 4; do xdotool mousemove --window "$window" 114 289 click 1; done
xdotool mousemove --window "$window" 100 272 click 1
sleep 1.5
xdotool mousemove --window "$window" 90 110 click 3
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$work/root.png"
# The window with its frame, and room to the right and below for the menu.
convert "$work/root.png" -crop "$((WIDTH + 120))x$((HEIGHT + 28))+$((X - 4))+$((Y - 46))" +repage "$out"
echo "wrote $out"
