#!/bin/bash
# Builds the fuzz targets (build-fuzz, clang with libFuzzer, address and
# undefined-behaviour sanitizers) and runs each of them for SECONDS, all at
# once. New inputs go to build-fuzz/corpus/NAME (the seed corpora in
# tests/fuzz/corpus stay as they are); crashing inputs to
# build-fuzz/artifacts. Exits non-zero when a target found something.
#
#   tests/fuzz.sh [SECONDS] [TARGET...]     (default: 60 seconds, every target)
#
# TYPWACHT_FUZZ_BUILD names another build folder; TYPWACHT_FUZZ_ARGS adds
# libFuzzer options (e.g. -max_len=2048).
set -euo pipefail

seconds=${1:-60}
shift || true
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TYPWACHT_FUZZ_BUILD:-$source_dir/build-fuzz}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTYPWACHT_FUZZ=ON -DTYPWACHT_TESTS=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$source_dir"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("$name")
  done
fi
cmake --build "$build_dir" --target "${targets[@]}"

mkdir -p "$build_dir/artifacts" "$build_dir/logs"
pids=()
for name in "${targets[@]}"; do
  seeds=$source_dir/tests/fuzz/corpus/${name%_fuzz}
  work=$build_dir/corpus/${name%_fuzz}
  mkdir -p "$work" "$seeds"
  # shellcheck disable=SC2086 # the options are meant to be split
  "$build_dir/$name" -max_total_time="$seconds" -print_final_stats=1 ${TYPWACHT_FUZZ_ARGS:-} \
    -artifact_prefix="$build_dir/artifacts/$name-" "$work" "$seeds" \
    >"$build_dir/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build_dir/logs/$name.log" | grep -o '[0-9]*$' || echo '?')
  echo "$name: $result, $runs runs in ${seconds}s (log: $build_dir/logs/$name.log)"
done
exit $failed
