#!/usr/bin/env bash
# Runs the program from the build tree. Until the window exists this prints the
# recipe for a fresh seed.
set -euo pipefail
build=${1:-build}
exec "$build/bin/rndqvr-recipe" 0
