#!/usr/bin/env bash
# Takes the wallpaper's picture for the documentation: a 2560 x 1600 X screen at scale 2
# after `rndqvr 5`, once with the 256 x 256 picture as the tile and once with the
# automatic tile size, side by side at a quarter of their area, into docs/wallpaper-2x.png.
# Needs: xvfb, openbox, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/wallpaper-2x.png}
source "$(dirname "$0")/screenshot-session.sh"
screenshot_session 2560x1600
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
