#!/bin/sh
# The suite under ThreadSanitizer: configures and builds the tsan preset in
# build-tsan and runs every test there, Qt's and the X libraries' own
# (uninstrumented) locking suppressed by tests/tsan.supp. Arguments go to
# ctest ("-L unit", "-R Engine").
set -eu
cd "$(dirname "$0")/.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan
# The preset's environment names the suppressions; a test program that the
# sanitizer stops exits 66.
exec ctest --preset tsan -j "$(nproc)" "$@"
