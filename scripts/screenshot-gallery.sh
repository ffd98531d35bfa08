#!/usr/bin/env bash
# Takes the gallery's screenshot for the documentation, into docs/gallery-window.png: the
# first page of every seed, two of them marked as favourites, one of them current.
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/gallery-window.png}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((60 + RANDOM % 30))
Xvfb "$display" -screen 0 1024x900x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME/rndqvr" "$work/renderer"
chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$(realpath "$build/bin/qvr")" "$work/renderer/qvr"
printf '[Paths]\r\nQVR=%s/\r\n' "$work/renderer" >"$XDG_CONFIG_HOME/qvr_wall.ini"
printf '3 2026-12-24T18:00:00Z\n14 2026-12-24T18:05:00Z\n' >"$XDG_STATE_HOME/rndqvr/favourites"
openbox >/dev/null 2>&1 &
sleep 1
"$build/bin/rndqvr" >/dev/null 2>&1 &
sleep 1.5
main=$(xdotool search --name "Dapplex for QVR" | head -1)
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
