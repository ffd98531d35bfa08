#!/usr/bin/env bash
# Builds the Debian package rndqvr_VERSION_ARCH.deb: configures a build tree for the
# prefix /usr, builds the programs and has CPack pack what an install puts there.
#   packaging/build-deb.sh [BUILD_FOLDER]     (default: build-deb)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build-deb}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

cmake -S "$source" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" --target rndqvr qvr rndqvr-recipe man_pages -j "$(nproc)"
rm -f "$build"/rndqvr_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/rndqvr_*.deb
