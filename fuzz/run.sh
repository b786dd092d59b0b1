#!/usr/bin/env bash
# Builds the SnapGene fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it.
#   fuzz/run.sh [seconds]   fuzz for that long (default 60), new inputs go to fuzz/work/
#   fuzz/run.sh replay      run every committed corpus input once and stop
# Needs clang and libclang-rt-14-dev (libFuzzer) besides the project's own packages.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$here/build"
mkdir -p "$out" "$here/work"

CXX="${CXX:-clang++}"
sources=(
  "$here/snapgene_fuzz.cpp"
  "$root/src/analysis/snapgene_reader.cpp"
  "$root/src/analysis/snapgene_convert.cpp"
  "$root/src/core/text.cpp"
  "$root/src/core/sequence.cpp"
)
"$CXX" -std=c++20 -g -O1 -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/src" "${sources[@]}" -lpugixml -licuuc -o "$out/snapgene_fuzz"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [[ "${1:-}" == "replay" ]]; then
  exec "$out/snapgene_fuzz" -runs=0 "$here/corpus"
fi
seconds="${1:-60}"
# New interesting inputs land in fuzz/work (not committed); crashes in fuzz/build.
exec "$out/snapgene_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/snapgene.dict" -artifact_prefix="$out/" -print_final_stats=1 \
  "$here/work" "$here/corpus"
