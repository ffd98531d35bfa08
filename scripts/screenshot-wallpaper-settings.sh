#!/usr/bin/env bash
# Takes the screenshot of the "Wallpaper settings…" dialog for the documentation, into
# docs/wallpaper-settings.png: opened with its key over the main window, with a history
# whose last automatic change set the wallpaper, and a change every 15 minutes chosen.
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/wallpaper-settings.png}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((60 + RANDOM % 30))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run TZ=UTC
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME/rndqvr"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Schedule]\r\nChange=15m\r\nWith=favourite\r\n' >"$XDG_CONFIG_HOME/qvr_wall.ini"
printf '14 2026-12-24T18:00:00Z\n' >"$XDG_STATE_HOME/rndqvr/favourites"
printf '14 2026-12-25T07:30:02Z wallpaper automatic\n' >"$XDG_STATE_HOME/rndqvr/history"
openbox >/dev/null 2>&1 &
sleep 1
"$build/bin/rndqvr" >/dev/null 2>&1 &
sleep 1.5
main=$(xdotool search --name "Dapplex for QVR" | head -1)
xdotool windowactivate --sync "$main" key ctrl+comma
sleep 1
dialog=$(xdotool search --name "Wallpaper settings" | head -1)
xdotool windowmove "$dialog" 40 60
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$dialog")"
import -window root "$work/root.png"
mkdir -p "$(dirname "$out")"
convert "$work/root.png" -crop "$((WIDTH + 8))x$((HEIGHT + 28))+$((X - 4))+$((Y - 46))" +repage "$out"
echo "wrote $out"
