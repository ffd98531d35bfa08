#!/usr/bin/env bash
# Takes two screenshots for the documentation on a 1280 x 800 screen: the main window with
# the keyboard focus on the seed chooser (docs/seed-chooser-focus.png), and the gallery
# opened beside the main window, which shows a favourite with its star
# (docs/gallery-beside-window.png, at half size).
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
docs=${2:-docs}
source "$(dirname "$0")/screenshot-session.sh"
screenshot_session 1280x800
screenshot_main_window
main=$main_window
mkdir -p "$docs"

# From "Generate random", where the focus is at start, two steps of Tab.
xdotool windowactivate --sync "$main" key Tab key Tab
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window root "$work/root.png"
convert "$work/root.png" -crop "$((WIDTH + 8))x$((HEIGHT + 50))+$((X - 4))+$((Y - 46))" +repage \
  "$docs/seed-chooser-focus.png"

# Seed 5 from the seed chooser, marked as a favourite, then the gallery at its seed.
for _ in 1 2 3 4; do xdotool key Right; done
xdotool key s
sleep 1.5
xdotool key ctrl+d ctrl+b
sleep 2
xdotool mousemove 5 5
sleep 0.5
import -window root "$work/root.png"
convert "$work/root.png" -resize 50% "$docs/gallery-beside-window.png"
echo "wrote $docs/seed-chooser-focus.png and $docs/gallery-beside-window.png"
