#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them.
#   fuzz/run.sh [seconds] [file|record|trace]  fuzz one target for that long (default
#                                        60 s, target file): `file` feeds bytes to the
#                                        SnapGene reader and converter, `record` JSON
#                                        records to the converter, `trace` bytes to the
#                                        aligner's trace reader; new inputs go to
#                                        fuzz/work/<target>
#   fuzz/run.sh replay                   run every committed corpus input once and stop
#   fuzz/run.sh coverage                 replay corpus and work inputs with source-based
#                                        coverage and print the coverage report
# Needs clang and libclang-rt-14-dev (libFuzzer) besides the project's own packages.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$here/build"
mkdir -p "$out" "$here/work/file" "$here/work/record" "$here/work/trace"

CXX="${CXX:-clang++}"
LLVM_SUFFIX="${LLVM_SUFFIX:--14}"
library_sources=(
  "$root/src/analysis/snapgene_reader.cpp"
  "$root/src/analysis/snapgene_convert.cpp"
  "$root/src/core/text.cpp"
  "$root/src/core/sequence.cpp"
)
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -ffp-contract=off -I "$root/src")
trace_sources=(
  "$root/src/aligner/core/sequence_input.cpp"
  "$root/src/aligner/core/trace_layout.cpp"
  "$root/src/aligner/core/reference.cpp"
  "$root/src/core/text.cpp"
  "$root/src/core/sequence.cpp"
)
declare -A harness=([file]=snapgene_fuzz.cpp [record]=snapgene_record_fuzz.cpp [trace]=trace_fuzz.cpp)
declare -A corpus=([file]="$here/corpus" [record]="$here/corpus-record" [trace]="$here/corpus-trace")
declare -A program=([file]=snapgene_file [record]=snapgene_record [trace]=aligner_trace)
declare -A max_len=([file]=65536 [record]=65536 [trace]=400000)

# build <target> <suffix> <flags...>
build() {
  local target="$1" suffix="$2"
  shift 2
  if [[ "$target" == trace ]]; then
    "$CXX" "${common[@]}" "$@" "$here/${harness[$target]}" "${trace_sources[@]}" -lstaden-read -licuuc \
      -o "$out/${program[$target]}_${suffix}"
  else
    "$CXX" "${common[@]}" "$@" "$here/${harness[$target]}" "${library_sources[@]}" -lpugixml -licuuc \
      -o "$out/${program[$target]}_${suffix}"
  fi
}

mode="${1:-60}"
if [[ "$mode" == "coverage" ]]; then
  profiles=()
  for target in file record; do
    build "$target" coverage -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping
    LLVM_PROFILE_FILE="$out/$target.profraw" "$out/${program[$target]}_coverage" -runs=0 \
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
  for target in file record trace; do
    build "$target" fuzz "${sanitizers[@]}"
    "$out/${program[$target]}_fuzz" -runs=0 "${corpus[$target]}"
  done
  exit 0
fi

target="${2:-file}"
[[ -n "${harness[$target]:-}" ]] || { echo "unknown target: $target (file, record or trace)" >&2; exit 2; }
build "$target" fuzz "${sanitizers[@]}"
dictionary=()
[[ "$target" == file ]] && dictionary=(-dict="$here/snapgene.dict")
[[ "$target" == trace ]] && dictionary=(-dict="$here/trace.dict")
# New interesting inputs land in fuzz/work/<target> (not committed); crashes in fuzz/build.
exec "$out/${program[$target]}_fuzz" -max_total_time="$mode" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
  "${dictionary[@]}" -artifact_prefix="$out/$target-" -print_final_stats=1 \
  "$here/work/$target" "${corpus[$target]}"
