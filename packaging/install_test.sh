#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user gets: every file in its
# place, a desktop entry and metainfo that validate, man pages that format cleanly, and an
# installed `rndqvr 1234` that makes its recipe and bitmap in a fresh home with no settings
# file, without a display and, under a private X server, also sets the root background;
# last, the installed uninstaller removes all of it and leaves what was there before.
#   packaging/install_test.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?usage: install_test.sh BUILD_FOLDER}" && pwd)
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix=$work/prefix
# What was there before the install: a folder it writes into and another program's file.
mkdir -p "$prefix/share/man/man1" "$prefix/bin"
echo other >"$prefix/bin/other-program"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
# Once more over it, as an update does: the uninstaller still knows what the first one made.
cmake --install "$build" --prefix "$prefix" >>"$work/install.log"
app_id=org.dapplex.rndqvr
expected=(
  bin/rndqvr bin/qvr bin/rndqvr-recipe
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  share/icons/hicolor/16x16/apps/rndqvr.png share/icons/hicolor/32x32/apps/rndqvr.png
  share/icons/hicolor/48x48/apps/rndqvr.png share/icons/hicolor/256x256/apps/rndqvr.png
  share/icons/hicolor/scalable/apps/rndqvr.svg
  share/man/man1/rndqvr.1.gz share/man/man1/qvr.1.gz share/man/man1/rndqvr-recipe.1.gz
  share/doc/rndqvr/README.md share/doc/rndqvr/copyright share/doc/rndqvr/changelog.gz
  share/rndqvr/uninstall
)
for file in "${expected[@]}"; do
  [[ -f "$prefix/$file" ]] || fail "not installed: $file"
done
for program in rndqvr qvr rndqvr-recipe; do
  [[ -x "$prefix/bin/$program" ]] || fail "not executable: bin/$program"
done
for size in 16 32 48 256; do
  shape=$(file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/rndqvr.png")
  [[ "$shape" == "PNG image data, $size x $size,"* ]] || fail "icon ${size}x${size} is: $shape"
done

desktop-file-validate "$prefix/share/applications/$app_id.desktop" ||
  fail "desktop entry does not validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" ||
  fail "metainfo does not validate"
# The whole tree: metainfo, the desktop entry it launches and the icon must agree.
appstreamcli validate-tree --no-net "$prefix" || fail "installed tree does not validate"
# The usage names this install's files, not the configured prefix's.
"$prefix/bin/rndqvr" --help | grep -qF "$prefix/share/doc/rndqvr/README.md" ||
  fail "rndqvr --help does not name the installed README"

# Every relative link of the installed documents leads to an installed file.
for document in README.md qvr/RECIPES.md; do
  folder=$(dirname "$prefix/share/doc/rndqvr/$document")
  while read -r link; do
    [[ -f "$folder/$link" ]] || fail "$document links $link, which is not installed"
  done < <(grep -o '](\([^)#:]*\))' "$prefix/share/doc/rndqvr/$document" | sed 's/^](//; s/)$//')
done

for page in rndqvr qvr rndqvr-recipe; do
  warnings=$(gzip -dc "$prefix/share/man/man1/$page.1.gz" |
    LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1) || fail "man page $page does not format"
  [[ -z "$warnings" ]] || fail "man page $page: $warnings"
done
# The man pages name the documentation of this install, as groff spells the folder.
docdir=$(printf '%s' "$prefix/share/doc/rndqvr" | sed 's/\\/\\e/g; s/-/\\-/g')
for named in "qvr $docdir/qvr/RECIPES.md" "rndqvr $docdir/README.md"; do
  gzip -dc "$prefix/share/man/man1/${named%% *}.1.gz" | grep -qF "${named#* }" ||
    fail "man page ${named%% *} does not name ${named#* }"
done

# A user's first unattended run: fresh folders, no settings file, no display.
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
user_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config"
  XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8)
status=0
(cd "$work" && "${user_env[@]}" "$prefix/bin/rndqvr" 1234) >"$work/stdout" 2>"$work/stderr" ||
  status=$?
echo "rndqvr 1234 without a display: exit $status; standard error:"
sed 's/^/  /' "$work/stderr"
data=$home/.local/share/rndqvr
# 3: the picture was made, and without a display no wallpaper can be set.
[[ $status -eq 3 ]] || fail "rndqvr 1234 without a display exited with $status, not 3"
[[ "$(cat "$work/stdout")" == "seed 1234" ]] || fail "rndqvr 1234 printed: $(cat "$work/stdout")"
grep -q 'QVR not found' "$work/stderr" && fail "the installed rndqvr did not find its renderer"
[[ -f "$data/renderer/random.tex" ]] || fail "no recipe at ~/.local/share/rndqvr/renderer/random.tex"
[[ "$(readlink "$data/renderer/qvr")" == "$prefix/bin/qvr" ]] ||
  fail "the renderer folder's qvr does not lead to the installed qvr"
"$prefix/bin/rndqvr-recipe" 1234 >"$work/expected.tex"
cmp -s "$work/expected.tex" "$data/renderer/random.tex" ||
  fail "the recipe differs from rndqvr-recipe 1234"
bitmap=$(file -b "$data/qvr_wall.bmp" 2>&1)
[[ "$bitmap" == "PC bitmap"*"256 x 256 x 24"* ]] ||
  fail "no 256x256 bitmap at ~/.local/share/rndqvr/qvr_wall.bmp: $bitmap"
[[ ! -e "$home/.config/qvr_wall.ini" ]] || fail "the unattended run wrote a settings file"

# The schedule names the installed program by its path: at login, then off again. No
# session bus here, so no service manager: an autostart entry.
entry=$home/.config/autostart/rndqvr-schedule.desktop
"${user_env[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  "$prefix/bin/rndqvr" --schedule login >"$work/stdout" 2>"$work/stderr" ||
  fail "rndqvr --schedule login failed: $(cat "$work/stderr")"
grep -qxF "Exec=$prefix/bin/rndqvr --automatic" "$entry" ||
  fail "the login entry does not start $prefix/bin/rndqvr --automatic: $(cat "$entry")"
desktop-file-validate "$entry" || fail "the login entry does not validate"
"${user_env[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  "$prefix/bin/rndqvr" --schedule off >/dev/null || fail "rndqvr --schedule off failed"
[[ ! -e "$entry" ]] || fail "rndqvr --schedule off left $entry"
rm -f "$home/.config/qvr_wall.ini"

# With a display and a window manager we do not know, the root window gets the picture.
if command -v Xvfb >/dev/null && command -v xprop >/dev/null; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 640x480x24 2>/dev/null &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
  done
  display=:$(head -n 1 "$work/display")
  rm -f "$data/qvr_wall.bmp"
  status=0
  (cd "$work" && "${user_env[@]}" DISPLAY="$display" \
    "$prefix/bin/rndqvr" 1234) \
    2>"$work/stderr" || status=$?
  [[ $status -eq 0 ]] || fail "rndqvr 1234 under X exited with $status: $(cat "$work/stderr")"
  [[ -f "$data/qvr_wall.bmp" ]] || fail "rndqvr 1234 under X made no bitmap"
  xprop -display "$display" -root _XROOTPMAP_ID | grep -q 'pixmap id' ||
    fail "rndqvr 1234 under X did not set the root background: $(cat "$work/stderr")"
else
  echo "Xvfb or xprop missing: the wallpaper under X is not checked"
fi

# The uninstaller needs nothing of the build: it removes every installed file and the
# folders the install made, and leaves what was there before.
grep -qF "$build" "$prefix/share/rndqvr/uninstall" && fail "the uninstaller names the build tree"
sh "$prefix/share/rndqvr/uninstall" || fail "the uninstaller failed"
left=$(cd "$prefix" && find . | LC_ALL=C sort | tr '\n' ' ')
[[ "$left" == ". ./bin ./bin/other-program ./share ./share/man ./share/man/man1 " ]] ||
  fail "after the uninstaller, the prefix holds: $left"

if [[ $failures -ne 0 ]]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install checks passed: $prefix"
