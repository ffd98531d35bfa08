#!/usr/bin/env bash
# Builds the Debian package in its own tree (prefix /usr), lists it, and checks that it
# declares the libraries the programs need and holds every file an install puts in place.
#   packaging/deb_package_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source=${1:?usage: deb_package_test.sh SOURCE_FOLDER BUILD_FOLDER}
build=${2:?usage: deb_package_test.sh SOURCE_FOLDER BUILD_FOLDER}
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$source/packaging/build-deb.sh" "$build" >"$build.log" 2>&1 || {
  cat "$build.log"
  exit 1
}
packages=("$build"/rndqvr_*.deb)
[[ ${#packages[@]} -eq 1 && -f "${packages[0]}" ]] || {
  echo "FAIL: expected one rndqvr_*.deb in $build" >&2
  exit 1
}
deb=${packages[0]}
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | tee "$build.contents"

[[ "$(dpkg-deb --field "$deb" Package)" == rndqvr ]] || fail "package is not named rndqvr"
depends=$(dpkg-deb --field "$deb" Depends)
# The package names alone, one a line, without versions or alternatives.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g')
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 zlib1g libx11-6 libxrandr2 libglib2.0-0; do
  grep -qxF "$library" <<<"$depends_names" || fail "Depends lacks $library: $depends"
done

for file in usr/bin/rndqvr usr/bin/qvr usr/bin/rndqvr-recipe \
  usr/share/applications/org.dapplex.rndqvr.desktop \
  usr/share/metainfo/org.dapplex.rndqvr.metainfo.xml \
  usr/share/icons/hicolor/16x16/apps/rndqvr.png usr/share/icons/hicolor/32x32/apps/rndqvr.png \
  usr/share/icons/hicolor/48x48/apps/rndqvr.png usr/share/icons/hicolor/256x256/apps/rndqvr.png \
  usr/share/icons/hicolor/scalable/apps/rndqvr.svg \
  usr/share/man/man1/rndqvr.1.gz usr/share/man/man1/qvr.1.gz \
  usr/share/man/man1/rndqvr-recipe.1.gz usr/share/doc/rndqvr/README.md \
  usr/share/doc/rndqvr/copyright usr/share/doc/rndqvr/changelog.gz; do
  grep -q " \./$file\$" "$build.contents" || fail "package lacks /$file"
done
grep -q ' \./usr/local/' "$build.contents" && fail "package puts files under /usr/local"

# Fit for an archive: the changelog's latest entry is this version, the maintainer has an
# address, and lintian finds no error.
changelog_version=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
[[ "$changelog_version" == "$(dpkg-deb --field "$deb" Version)" ]] ||
  fail "the changelog's latest version $changelog_version is not the package's"
[[ "$(dpkg-deb --field "$deb" Maintainer)" == *" <"*@*">" ]] ||
  fail "the maintainer has no address: $(dpkg-deb --field "$deb" Maintainer)"
if command -v lintian >/dev/null; then
  status=0
  verdict=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
  echo "== lintian: exit $status"
  grep -v '^running with root privileges' <<<"$verdict" || true
  [[ $status -eq 0 ]] || fail "lintian reports errors"
  grep -q 'hardening-no-' <<<"$verdict" && fail "the programs lack hardening that lintian asks for"
else
  fail "lintian is missing (scripts/packages.txt installs it)"
fi

# The packed programs hold the package's folders, not the build tree's.
root=$build.root
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/rndqvr" --help | grep -qF "$root/usr/share/doc/rndqvr/README.md" ||
  fail "the packed rndqvr does not name the README packed beside it"
[[ "$(file -b "$root/usr/bin/rndqvr")" != *"not stripped"* ]] || fail "the packed rndqvr is not stripped"
rm -rf "$root"

if [[ $failures -ne 0 ]]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed: $deb"
