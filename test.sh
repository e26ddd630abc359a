#!/bin/sh
# Installs what is missing, builds everything, runs the bounded fuzz run of
# every fuzz target, then every test, then every test again built with
# AddressSanitizer and UBSan (its summary closes the output).
set -eu
cd "$(dirname "$0")"
sh ./deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMFELL_BUILD_TESTS=ON >/dev/null
cmake --build build
bash fuzz/run.sh
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
# The same tests over a build with the sanitizers (the asan preset, build-asan):
# a stray read or write, an overflow or a shift too far stops the test.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
