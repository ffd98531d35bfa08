#!/usr/bin/env bash
# Takes the wallpaper's picture for the documentation: a 2560 x 1600 X screen at scale 2
# after `rndqvr 5`, once with the 256 x 256 picture as the tile and once with the
# automatic tile size, side by side at a quarter of their area, into docs/wallpaper-2x.png.
# Needs: xvfb, openbox, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/wallpaper-2x.png}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((60 + RANDOM % 30))
Xvfb "$display" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$work/renderer"
chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$(realpath "$build/bin/qvr")" "$work/renderer/qvr"
# A client that stays, so that the server keeps the background between the runs.
openbox >/dev/null 2>&1 &
sleep 1
shot() {
  printf '[Paths]\r\nQVR=%s/\r\n[Wallpaper]\r\nTileSize=%s\r\n' "$work/renderer" "$1" \
    >"$XDG_CONFIG_HOME/qvr_wall.ini"
  QT_SCALE_FACTOR=2 "$build/bin/rndqvr" 5
  import -window root "$work/root.png"
  convert "$work/root.png" -resize 640x400 \
    \( -size 640x30 xc:white -font DejaVu-Sans -pointsize 15 -gravity center -annotate 0 "$2" \) \
    -append "$3"
}
shot 256 'TileSize=256: the 256 x 256 picture, 10 x 6 times' "$work/before.png"
shot auto 'TileSize=auto: a 512 x 512 tile, 5 x 3 times' "$work/after.png"
mkdir -p "$(dirname "$out")"
convert "$work/before.png" \( "$work/after.png" -background white -splice 12x0 \) +append +repage "$out"
echo "wrote $out"
