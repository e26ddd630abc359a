#!/bin/bash
# Builds the ZIP extraction fuzzer (clang, ASan, UBSan, libFuzzer) in a build
# folder of its own and runs it for a bounded time on the seed corpus; exits
# non-zero when the build fails or the fuzzer finds a crash. FUZZ_SECONDS=0
# builds it only.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
seconds=${FUZZ_SECONDS:-60}  # Bounded so that it fits a CI run.
# Deflate expands at most 1032 times, so a member declaring 4 GiB, the largest
# size a field can hold, needs some 4.2 MB of data before the extraction
# believes it: inputs up to 4 MiB + 64 KiB (the headers and a long comment)
# reach every declared size. Most stay far smaller; the limit only allows them.
max_len=${FUZZ_MAX_LEN:-4259840}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

if [[ $seconds == 0 ]]; then
  echo "fuzz run skipped (FUZZ_SECONDS=0)"
  exit 0
fi

# New inputs go to a scratch corpus in the build folder, never into the tree.
mkdir -p "$build/corpus" "$build/artifacts" "$build/tmp"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TMPDIR="$build/tmp"
log="$build/fuzz.log"
status=0
"$build/zip_extract_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/zip.dict" -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$here/corpus" \
  2>&1 | tee "$log" || status=$?
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "fuzz executions: ${executions:-unknown} in ${seconds} s"
exit "$status"
