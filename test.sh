#!/bin/sh
# Installs what is missing, builds everything and runs every test, then the
# bounded fuzz run of the archive reader.
set -eu
cd "$(dirname "$0")"
sh ./deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMFELL_BUILD_TESTS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
if [ -f fuzz/run.sh ]; then
  bash fuzz/run.sh
fi
