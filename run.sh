#!/bin/sh
# Installs what is missing, builds Brimfell and starts it. Arguments are
# passed to the program (for example: ./run.sh noserver).
set -eu
cd "$(dirname "$0")"
sh ./deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMFELL_BUILD_TESTS=OFF >/dev/null
cmake --build build --target brimfell
exec ./build/brimfell "$@"
