#!/usr/bin/env bash
# Takes the screenshot of the preview's menu for the documentation: the main window after a
# run from seed 5, with the menu opened by a right click on the preview, into
# docs/preview-menu.png.
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/preview-menu.png}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((60 + RANDOM % 30))
Xvfb "$display" -screen 0 480x400x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
  XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$work/renderer"
chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$(realpath "$build/bin/qvr")" "$work/renderer/qvr"
printf '[Paths]\r\nQVR=%s/\r\n' "$work/renderer" >"$XDG_CONFIG_HOME/qvr_wall.ini"
openbox >/dev/null 2>&1 &
sleep 1
"$build/bin/rndqvr" >/dev/null 2>&1 &
sleep 1.5
window=$(xdotool search --name "Dapplex for QVR" | head -1)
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
