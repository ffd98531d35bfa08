#!/usr/bin/env bash
# Builds the Debian package rndqvr_VERSION_ARCH.deb: configures a build tree for the
# prefix /usr, builds the programs and has CPack pack what an install puts there.
#   packaging/build-deb.sh [BUILD_FOLDER]     (default: build-deb)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build-deb}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# Built with Debian's hardening flags, as a package in the archive is.
flags() { (cd "$source" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
cmake -S "$source" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" --target rndqvr qvr rndqvr-recipe compressed_documents -j "$(nproc)"
rm -f "$build"/rndqvr_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/rndqvr_*.deb
