#!/usr/bin/env bash
# Takes the screenshot of the "Wallpaper settings…" dialog for the documentation, into
# docs/wallpaper-settings.png: opened with its key over the main window, with a history
# whose last automatic change set the wallpaper, and a change every 15 minutes chosen.
# Needs: xvfb, openbox, xdotool, imagemagick (not part of the build's packages).
set -euo pipefail
build=${1:-build}
out=${2:-docs/wallpaper-settings.png}
source "$(dirname "$0")/screenshot-session.sh"
screenshot_session 800x600
export TZ=UTC
unset DBUS_SESSION_BUS_ADDRESS
printf '[Schedule]\r\nChange=15m\r\nWith=favourite\r\n' >"$XDG_CONFIG_HOME/qvr_wall.ini"
printf '14 2026-12-24T18:00:00Z\n' >"$XDG_STATE_HOME/rndqvr/favourites"
printf '14 2026-12-25T07:30:02Z wallpaper automatic\n' >"$XDG_STATE_HOME/rndqvr/history"
screenshot_main_window
main=$main_window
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
