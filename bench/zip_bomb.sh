#!/usr/bin/env bash
# ZIP bombs: wall time, CPU time and peak memory of one extraction, for the
# extraction of a baseline revision and of this tree side by side, on a 1 GiB
# bomb (1 MB of deflate data, its true size declared), a 4 GiB bomb declaring
# a smaller size than it holds (4.3 MB), the same bomb declaring a size within
# the limit (it streams that much before it is refused) and a real file list.
# Usage: bench/zip_bomb.sh [baseline revision]   (default: the last one that
# decoded the member whole in memory). Needs g++, python3, zlib and git.
# BENCH_SMOKE=1 bench/zip_bomb.sh measures this tree only (no baseline build).
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BASELINE=${1:-ab36b5c}

WORK=$(mktemp -d /tmp/brimfell-zip-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"

# The extraction and the platform files it needs; a revision whose extraction
# still showed its boxes itself links the silent boxes it kept for its fuzzer.
build() {
  local tree=$1 out=$2 extra=()
  [[ -f $tree/fuzz/silent_message_box.cpp ]] && extra=("$tree/fuzz/silent_message_box.cpp")
  g++ -std=c++20 -O2 -I"$tree" "$SOURCE_DIR/bench/zip_bomb_bench.cpp" "$tree/archive/zip_extract.cpp" \
    "$tree/platform/files.cpp" "$tree/platform/temp_files.cpp" "${extra[@]}" -lz -o "$out"
}

build "$SOURCE_DIR" "$WORK/current"
have_baseline=0
if [[ ${BENCH_SMOKE:-0} == 1 ]]; then
  echo "smoke run: this tree only" >&2
elif git -C "$SOURCE_DIR" rev-parse --verify -q "$BASELINE^{commit}" >/dev/null; then
  mkdir -p "$WORK/baseline-tree"
  git -C "$SOURCE_DIR" archive "$BASELINE" archive platform ui fuzz | tar -x -C "$WORK/baseline-tree"
  build "$WORK/baseline-tree" "$WORK/baseline" && have_baseline=1
else
  echo "no baseline revision $BASELINE: this tree only" >&2
fi

python3 - "$WORK" <<'PY'
import struct, sys, zlib
work = sys.argv[1]

def zeros_deflated(mib):
    # After a full flush the compressor starts afresh, so every MiB of zeros
    # packs to the same bytes: pack one and repeat it.
    stream = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = stream.compress(bytes(1 << 20)) + stream.flush(zlib.Z_FULL_FLUSH)
    return piece * mib + stream.flush(zlib.Z_FINISH)

def archive(packed, method, uncompressed, name=b"files.ini"):
    fields = struct.pack("<HHHHHIIIH", 20, 0, method, 0, 0, 0, len(packed), uncompressed, len(name))
    local = b"PK\x03\x04" + fields + struct.pack("<H", 0) + name + packed
    central = b"PK\x01\x02" + struct.pack("<H", 20) + fields + struct.pack("<HHHHII", 0, 0, 0, 0, 0, 0) + name
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end

listing = b"[files]\r\n" + b"".join(b"%d=app%d\\file%d.dat\r\n" % (i, i * 37 % 101, i) for i in range(1, 20000))
cases = {
    "bomb-1GiB": archive(zeros_deflated(1024), 8, 1 << 30),
    "lying-size-4GiB": archive(zeros_deflated(4150), 8, 0xFFFFFFFF),
    "lying-16MiB": archive(zeros_deflated(4150), 8, 16 << 20),
    "file-list": archive(zlib.compress(listing, 6)[2:-4], 8, len(listing)),
}
for name, data in cases.items():
    with open("%s/%s.zip" % (work, name), "wb") as out:
        out.write(data)
PY

printf '%-16s %9s  %-9s %6s %9s %9s %12s %12s\n' case size build result wall_s cpu_s peak_rss_MiB output_bytes
for name in bomb-1GiB lying-size-4GiB lying-16MiB file-list; do
  archive=$WORK/$name.zip
  size=$(stat -c %s "$archive")
  builds=(current)
  [[ $have_baseline -eq 1 ]] && builds=(baseline current)
  declare -A wall=()
  for b in "${builds[@]}"; do
    read -r result w cpu rss written < <("$WORK/$b" "$archive")
    wall[$b]=$w
    printf '%-16s %9s  %-9s %6s %9s %9s %12s %12s\n' "$name" "$size" "$b" "$result" "$w" "$cpu" "$rss" "$written"
  done
  if [[ $have_baseline -eq 1 ]]; then
    python3 -c "import sys; b, c = map(float, sys.argv[1:]); print('  wall time baseline/current: %.1fx' % (b / max(c, 1e-4)))" \
      "${wall[baseline]}" "${wall[current]}"
  fi
done
