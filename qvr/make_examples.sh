#!/usr/bin/env bash
# Renders the small example pictures of qvr/RECIPES.md into qvr/docs/: each operation on a
# plain base, 128x128. Needs a build (build/bin/qvr).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qvr=${1:-$here/../build/bin/qvr}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/docs"
color="#color 70 130 180"
clouds="basetex1 20 1"
marble="basetex1 20 3"
stones="basetex1 24 2"
examples=(
  "base_clouds|$clouds"
  "base_stones|$stones"
  "base_marble|$marble"
  "weird|weird3 1 4 1 1 1 3 2 3"
  "noise|noise 64"
  "intpol|noise 64\nintpol 12 12"
  "smooth|$stones\nsmooth 3"
  "rasterize|$clouds\nrasterize 16 20 40 230"
  "whirl|$marble\nwhirl 128 128 200 270"
  "ripple|$clouds\nripple 128 128 180 12"
  "invert|$clouds\ninvert"
  "turbulence|$marble\nturbulence 2 2 2 2 40 40"
  "supertur|$marble\nsupertur 20 10"
  "emboss|$stones\nemboss 1 1 230"
  "emboss_above|$stones\nemboss 0 0 230"
  "scratch|$clouds\nscratch"
  "scratch2|$clouds\nscratch2"
)
for example in "${examples[@]}"; do
  name=${example%%|*}
  printf "%b\n%s\n" "${example#*|}" "$color" > "$work/$name.tex"
  "$qvr" "$work/$name.tex" "$here/docs/$name.png" /png /size 128x128 /q
done
echo "wrote ${#examples[@]} pictures into $here/docs"
