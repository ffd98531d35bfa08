# Sourced by the screenshot scripts: a private X screen and a fresh home for one session.
#   screenshot_session WxH   starts Xvfb at that size on a display number of its own
#                            choosing (so no other server is taken for it), points the
#                            settings, data, state and runtime folders into a scratch folder
#                            "$work", and gives it a renderer folder with the build's qvr.
#   screenshot_main_window   starts openbox and the program in it, and sets $main_window to
#                            the id of the program's main window once it has come up.
# Reads $build (the build tree). The scratch folder and the servers go at exit.
screenshot_session() {
  work=$(mktemp -d)
  trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
  done
  [[ -s "$work/display" ]] || { echo "$0: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n 1 "$work/display") XDG_CONFIG_HOME=$work/config \
    XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME/rndqvr" "$XDG_RUNTIME_DIR" \
    "$work/renderer"
  chmod 700 "$XDG_RUNTIME_DIR"
  ln -s "$(realpath "$build/bin/qvr")" "$work/renderer/qvr"
  printf '[Paths]\r\nQVR=%s/\r\n' "$work/renderer" >"$XDG_CONFIG_HOME/qvr_wall.ini"
}

screenshot_main_window() {
  openbox >/dev/null 2>&1 &
  sleep 1
  "$build/bin/rndqvr" >/dev/null 2>&1 &
  sleep 1.5
  main_window=$(xdotool search --name "Dapplex for QVR" | head -1)
}
