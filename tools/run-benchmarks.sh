#!/usr/bin/env bash
# Runs every benchmark program of a build: tools/run-benchmarks.sh [build-dir]
set -euo pipefail
build_dir=${1:-build}
for program in "$build_dir"/bench/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "${@:2}"
done
