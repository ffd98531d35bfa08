#!/usr/bin/env bash
# The `make run` helper as a user runs it on a machine without a display: it makes one
# texture in a fresh home, says where it went, and exits 0; a run that fails names none.
#   scripts/run_test.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?usage: run_test.sh BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
output=$(cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
  "$here/run.sh" "$build" 2>&1) || status=$?
echo "$output"
[[ $status -eq 0 ]] || { echo "FAIL: run.sh exited with $status" >&2; exit 1; }
bitmap=$home/.local/share/rndqvr/qvr_wall.bmp
[[ -s "$bitmap" ]] || { echo "FAIL: no picture at $bitmap" >&2; exit 1; }
grep -qF "The picture is $bitmap" <<<"$output" || { echo "FAIL: it did not say where" >&2; exit 1; }
echo "run.sh passed a run"
# A run that fails names no picture, although an earlier run's is still there.
mkdir -p "$home/.config"
printf '[Paths]\nQVR=%s/missing/\n' "$home" >"$home/.config/qvr_wall.ini"
status=0
output=$(cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
  "$here/run.sh" "$build" 2>&1) || status=$?
[[ $status -eq 1 ]] || { echo "FAIL: a failed run exited with $status" >&2; exit 1; }
! grep -qF "The picture is" <<<"$output" || { echo "FAIL: a failed run named a picture" >&2; exit 1; }
echo "run.sh passed a failed run"
