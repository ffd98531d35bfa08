#!/usr/bin/env bash
# Times whole runs of the renderer as the system starts it: the recipe of seed 4 rendered to
# a bitmap, again and again, and prints the median and the best wall time of one run (the
# start-up, the rendering, writing the file and exiting). THREADS passes /threads; without it
# the program picks its own. For a given number of cores, run the script under taskset.
#   qvr/time_runs.sh [RUNS] [SIZE] [QVR] [THREADS]   e.g. taskset -c 0-3 qvr/time_runs.sh 50 3840x2160
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-200}
size=${2:-256x256}
qvr=${3:-$here/build/bin/qvr}
options=(/bmp /q /size "$size")
if [[ -n "${4:-}" ]]; then options+=(/threads "$4"); fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/recipe/testdata/seed_4.tex" "$work/random.tex"
"$qvr" "$work/random.tex" "$work/qvr_wall.bmp" "${options[@]}"  # warm the file cache
times=()
for ((i = 0; i < runs; i++)); do
  start=$EPOCHREALTIME
  "$qvr" "$work/random.tex" "$work/qvr_wall.bmp" "${options[@]}"
  end=$EPOCHREALTIME
  times+=("$(( (${end/./} - ${start/./}) ))")
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median=${sorted[$((runs / 2))]}
best=${sorted[0]}
printf 'qvr, seed 4 at %s%s, %d runs: median %d.%03d ms, best %d.%03d ms\n' "$size" \
  "${4:+ on $4 threads}" "$runs" \
  $((median / 1000)) $((median % 1000)) $((best / 1000)) $((best % 1000))
