#!/usr/bin/env bash
# Takes the gallery's screenshot for the documentation, into docs/gallery-window.png: the
# first page of every seed, two of them marked as favourites, one of them current.
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/gallery-window.png}
source "$(dirname "$0")/screenshot-session.sh"
screenshot_session 1024x900
printf '3 2026-12-24T18:00:00Z\n14 2026-12-24T18:05:00Z\n' >"$XDG_STATE_HOME/rndqvr/favourites"
screenshot_main_window
main=$main_window
xdotool windowactivate --sync "$main" key ctrl+b
sleep 1.5
gallery=$(xdotool search --name "Dapplex gallery" | head -1)
xdotool windowmove "$gallery" 40 60
xdotool windowactivate --sync "$gallery" key Right Right Right Right Right Right
sleep 1
eval "$(xdotool getwindowgeometry --shell "$gallery")"
import -window root "$work/root.png"
mkdir -p "$(dirname "$out")"
convert "$work/root.png" -crop "$((WIDTH + 8))x$((HEIGHT + 50))+$((X - 4))+$((Y - 46))" +repage "$out"
echo "wrote $out"
