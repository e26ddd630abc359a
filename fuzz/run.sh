#!/bin/bash
# Builds the ZIP extraction fuzzer (clang, ASan, UBSan, libFuzzer) in a build
# folder of its own and runs it for a bounded time on the seed corpus; exits
# non-zero when the build fails or the fuzzer finds a crash.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
seconds=${FUZZ_SECONDS:-60}  # Bounded so that it fits a CI run.
# Inputs the size of the seeds: enough for every record and member shape,
# small enough that each run tries many of them.
max_len=${FUZZ_MAX_LEN:-4096}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# New inputs go to a scratch corpus in the build folder, never into the tree.
mkdir -p "$build/corpus" "$build/artifacts" "$build/tmp"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TMPDIR="$build/tmp"
"$build/zip_extract_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/zip.dict" -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$here/corpus"
