#!/bin/sh
# Installs what is missing, builds everything, runs the bounded fuzz run of
# the archive reader, then every test (their summary closes the output).
set -eu
cd "$(dirname "$0")"
sh ./deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMFELL_BUILD_TESTS=ON >/dev/null
cmake --build build
bash fuzz/run.sh
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
