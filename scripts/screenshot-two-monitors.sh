#!/usr/bin/env bash
# Takes the two-monitor picture for the documentation: sway on its headless backend with two
# outputs of different sizes, the right one at scale 2, after `rndqvr 5` with
# [Wallpaper] Monitors=each, shot with grim at scale 1 into docs/two-monitors.png.
# Needs: sway, grim (both in the build's packages). As root, sway runs as the user nobody.
set -euo pipefail
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs/two-monitors.png}")
work=$(mktemp -d)
chmod 755 "$work"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

as_user=()
if [ "$(id -u)" = 0 ]; then as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi
mkdir -p "$work/run" "$work/config" "$work/bin"
# The program and its renderer side by side, as installed, where the user can run them.
cp "$build/bin/rndqvr" "$build/bin/qvr" "$work/bin/"
printf '[Wallpaper]\r\nMonitors=each\r\n' >"$work/config/qvr_wall.ini"
printf 'output HEADLESS-1 resolution 800x500 position 0 0\noutput HEADLESS-2 resolution 960x640 position 800 0 scale 2\n' \
  >"$work/sway.config"
chmod 700 "$work/run"
if [ "$(id -u)" = 0 ]; then chown -R nobody:nogroup "$work"; fi

session=(env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/run"
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state")
"${as_user[@]}" "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=2 \
  WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
for _ in $(seq 100); do
  ipc=$(ls "$work"/run/sway-ipc.*.sock 2>/dev/null || true)
  [ -n "$ipc" ] && [ -S "$work/run/wayland-1" ] && break
  sleep 0.1
done
"${as_user[@]}" "${session[@]}" SWAYSOCK="$ipc" WAYLAND_DISPLAY=wayland-1 "$work/bin/rndqvr" 5
sleep 1  # swaybg draws the new pictures
"${as_user[@]}" "${session[@]}" WAYLAND_DISPLAY=wayland-1 grim -s 1 "$work/shot.png"
mkdir -p "$(dirname "$out")"
cp "$work/shot.png" "$out"
echo "wrote $out"
