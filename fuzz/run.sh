#!/bin/bash
# Builds the fuzz targets (clang, ASan, UBSan, libFuzzer) in a build folder of
# their own and runs each for FUZZ_SECONDS on its seed corpus, two at a time;
# prints each one's executions and exits non-zero when the build fails or a
# target finds anything. FUZZ_SECONDS=0 builds them only; FUZZ_TARGETS picks
# some ("request_path_fuzz http_date_fuzz").
#
# Each target NAME starts from its seeds in fuzz/corpus/NAME/ and uses
# fuzz/NAME.dict, where they exist; fuzz/CMakeLists.txt lists the targets
# and their input limits.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
# Bounded so that the whole stage, its build included, stays within 3 minutes
# on a 2-core machine: some 30 s of build there, then 7 targets two at a time
# (4 x 25 s).
seconds=${FUZZ_SECONDS:-25}
jobs=${FUZZ_JOBS:-2}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

if [[ $seconds == 0 ]]; then
  echo "fuzz run skipped (FUZZ_SECONDS=0)"
  exit 0
fi

# New inputs go to a scratch corpus in the build folder, never into the tree.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs target $1 with input limit $2 (0: libFuzzer's own); its log is
# $build/runs/NAME/fuzz.log.
run_target() {
  local name=$1 max_len=$2 out=$build/runs/$1
  mkdir -p "$out/corpus" "$out/artifacts" "$out/tmp"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$out/artifacts/")
  [[ $max_len != 0 ]] && options+=(-max_len="$max_len")
  [[ -f $here/$name.dict ]] && options+=(-dict="$here/$name.dict")
  local corpora=("$out/corpus")
  [[ -d $here/corpus/$name ]] && corpora+=("$here/corpus/$name")
  TMPDIR="$out/tmp" "$build/$name" "${options[@]}" "${corpora[@]}" > "$out/fuzz.log" 2>&1
}

targets=${FUZZ_TARGETS:-$(cut -d' ' -f1 "$build/targets.txt")}
declare -A pids
status=0
for name in $targets; do
  max_len=$(awk -v n="$name" '$1 == n { print $2 }' "$build/targets.txt")
  [[ -n $max_len ]] || { echo "no fuzz target $name" >&2; exit 2; }
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$name" "$max_len" &
  pids[$name]=$!
done
for name in $targets; do
  result=0
  wait "${pids[$name]}" || result=$?
  log=$build/runs/$name/fuzz.log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [[ $result == 0 ]]; then
    echo "fuzz $name: ${executions:-unknown} executions in ${seconds} s, no finding"
  else
    echo "fuzz $name: FINDING (exit $result) after ${executions:-unknown} executions; its log:"
    tail -n 60 "$log"
    ls "$build/runs/$name/artifacts"
    status=1
  fi
done
exit "$status"
