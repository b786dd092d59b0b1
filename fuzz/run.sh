#!/usr/bin/env bash
# Builds the SnapGene fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them.
#   fuzz/run.sh [seconds] [file|record]  fuzz one target for that long (default 60 s,
#                                        target file): `file` feeds bytes to the reader
#                                        and converter, `record` JSON records to the
#                                        converter; new inputs go to fuzz/work/<target>
#   fuzz/run.sh replay                   run every committed corpus input once and stop
#   fuzz/run.sh coverage                 replay corpus and work inputs with source-based
#                                        coverage and print the coverage report
# Needs clang and libclang-rt-14-dev (libFuzzer) besides the project's own packages.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$here/build"
mkdir -p "$out" "$here/work/file" "$here/work/record"

CXX="${CXX:-clang++}"
LLVM_SUFFIX="${LLVM_SUFFIX:--14}"
library_sources=(
  "$root/src/analysis/snapgene_reader.cpp"
  "$root/src/analysis/snapgene_convert.cpp"
  "$root/src/core/text.cpp"
  "$root/src/core/sequence.cpp"
)
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -ffp-contract=off -I "$root/src")
declare -A harness=([file]=snapgene_fuzz.cpp [record]=snapgene_record_fuzz.cpp)
declare -A corpus=([file]="$here/corpus" [record]="$here/corpus-record")

# build <target> <suffix> <flags...>
build() {
  local target="$1" suffix="$2"
  shift 2
  "$CXX" "${common[@]}" "$@" "$here/${harness[$target]}" "${library_sources[@]}" -lpugixml -licuuc \
    -o "$out/snapgene_${target}_${suffix}"
}

mode="${1:-60}"
if [[ "$mode" == "coverage" ]]; then
  profiles=()
  for target in file record; do
    build "$target" coverage -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping
    LLVM_PROFILE_FILE="$out/$target.profraw" "$out/snapgene_${target}_coverage" -runs=0 \
      "${corpus[$target]}" "$here/work/$target" >/dev/null 2>&1
    profiles+=("$out/$target.profraw")
  done
  "llvm-profdata$LLVM_SUFFIX" merge -sparse "${profiles[@]}" -o "$out/coverage.profdata"
  exec "llvm-cov$LLVM_SUFFIX" report "$out/snapgene_file_coverage" -object "$out/snapgene_record_coverage" \
    -instr-profile="$out/coverage.profdata" \
    "$root/src/analysis/snapgene_reader.cpp" "$root/src/analysis/snapgene_convert.cpp"
fi

sanitizers=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [[ "$mode" == "replay" ]]; then
  for target in file record; do
    build "$target" fuzz "${sanitizers[@]}"
    "$out/snapgene_${target}_fuzz" -runs=0 "${corpus[$target]}"
  done
  exit 0
fi

target="${2:-file}"
[[ -n "${harness[$target]:-}" ]] || { echo "unknown target: $target (file or record)" >&2; exit 2; }
build "$target" fuzz "${sanitizers[@]}"
dictionary=()
[[ "$target" == file ]] && dictionary=(-dict="$here/snapgene.dict")
# New interesting inputs land in fuzz/work/<target> (not committed); crashes in fuzz/build.
exec "$out/snapgene_${target}_fuzz" -max_total_time="$mode" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  "${dictionary[@]}" -artifact_prefix="$out/$target-" -print_final_stats=1 \
  "$here/work/$target" "${corpus[$target]}"
