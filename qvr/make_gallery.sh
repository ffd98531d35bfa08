#!/usr/bin/env bash
# Renders the contact sheet docs/gallery.png: the recipes of twenty-five seeds (the five
# that the recipe tests pin down first), each at 256x256 and labelled with its seed.
# Needs a build (build/bin/qvr, build/bin/rndqvr-recipe) and ImageMagick's montage.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=(1 11 19626 4 65535 2 3 5 7 8 13 21 42 77 100 123 256 999 1234 2024 4242 9999 12345 30000 31337)
mkdir -p "$here/docs"
tiles=()
for i in "${!seeds[@]}"; do
  seed=${seeds[$i]}
  "$bin/rndqvr-recipe" "$seed" "$work/" >/dev/null
  mv "$work/random.tex" "$work/seed_$seed.tex"
  tile=$(printf '%s/%02d.png' "$work" "$i")
  "$bin/qvr" "$work/seed_$seed.tex" "$tile" /png /q
  tiles+=(-label "seed $seed" "$tile")
done
montage "${tiles[@]}" -tile 5x5 -geometry 256x256+4+4 -pointsize 14 -background '#202020' \
  -fill '#e0e0e0' "$here/docs/gallery.png"
echo "wrote $here/docs/gallery.png"
