#!/bin/sh
# Download speed of the mirror's loop (download_bench: DownloadIfNewer per
# file, texts into the mirror dialog) against `wget -N -i list` in the same
# run, all from nginx on loopback: 1,000 files of 10 KiB into an empty
# folder, then again with nothing changed. Brimfell runs the loop twice over:
# one session taking the URLs one after another, and the mirror run's
# download pool (three downloaders), the way a run takes an application's
# file list. Prints the median times of the rounds and the ratios to wget.
#
#   sh bench/download.sh                     (after building download_bench)
#   ROUNDS=9 FILES=1000 SIZE=10240 sh bench/download.sh
#   BRIMFELL_DOWNLOAD_BENCH=/path/to/download_bench sh bench/download.sh
#   BENCH_SMOKE=1 sh bench/download.sh   (a few seconds: 50 files, one round)
set -eu
if [ "${BENCH_SMOKE:-0}" = 1 ]; then
  : "${FILES:=50}" "${ROUNDS:=1}"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/loopback_nginx.sh"
bench=${BRIMFELL_DOWNLOAD_BENCH:-$here/build/bench/download_bench}
files=${FILES:-1000}
size=${SIZE:-10240}
rounds=${ROUNDS:-5}

[ -x "$bench" ] || { echo "build download_bench first (cmake --build build --target download_bench)" >&2; exit 2; }
prepare_download_bench
mkdir -p "$work/site"

# The site: FILES files of SIZE random bytes, all dated a day ago.
head -c $((files * size)) /dev/urandom | split -b "$size" -a 5 -d --additional-suffix=.bin - "$work/site/f"
touch -d "1 day ago" "$work/site/"*.bin
for f in "$work/site/"*.bin; do echo "http://127.0.0.1:$port/${f##*/}"; done > "$work/list"
cat "$work/site/"*.bin > /dev/null  # In the page cache before anyone is timed.

start_loopback_nginx "$work" "$work/site" "/f00000.bin"

count() { find "$1" -name '*.bin' | wc -l; }

# One round: each way into an empty folder, then again over its copies.
# Brimfell's figures are the loop's own time and the whole process's (Qt's
# start included).
run_brimfell() {  # NAME PASS [OPTION]
  name=$1; pass=$2; shift 2
  start=$(now)
  out=$("$bench" "$@" "$work/list" "$work/$name" 2> "$work/bench.err") || { cat "$work/bench.err" >&2; exit 1; }
  process=$(elapsed "$start" "$(now)")
  loop=$(echo "$out" | awk '{print $(NF - 1)}')
  bytes=$(echo "$out" | awk '{print $3}')
  expected=$((files * size)); [ "$pass" -eq 2 ] && expected=0
  [ "$bytes" -eq "$expected" ] || { echo "Brimfell ($name) stored $bytes bytes on pass $pass" >&2; exit 1; }
  eval "loop_${name}_$pass=\"\$loop_${name}_$pass $loop\"; process_${name}_$pass=\"\$process_${name}_$pass $process\""
}

check_copies() {  # FOLDER
  [ "$(count "$1")" -eq "$files" ] || { echo "$1 holds $(count "$1") files" >&2; exit 1; }
  cmp -s "$work/site/f00000.bin" "$1/f00000.bin" || { echo "the copy in $1 differs" >&2; exit 1; }
}

round() {
  rm -rf "$work/wget" "$work/serial" "$work/parallel"
  mkdir "$work/wget" "$work/serial" "$work/parallel"
  for pass in 1 2; do
    start=$(now)
    (cd "$work/wget" && wget -N -i "$work/list" > /dev/null 2>&1)
    eval "wget$pass=\"\$wget$pass $(elapsed "$start" "$(now)")\""
    run_brimfell serial $pass
    run_brimfell parallel $pass --parallel
  done
  for folder in wget serial parallel; do check_copies "$work/$folder"; done
}

reset() {
  wget1="" wget2=""
  loop_serial_1="" loop_serial_2="" process_serial_1="" process_serial_2=""
  loop_parallel_1="" loop_parallel_2="" process_parallel_1="" process_parallel_2=""
}

reset
round  # Warm-up, not counted.
reset
r=0
while [ $r -lt "$rounds" ]; do round; r=$((r + 1)); done

report() {  # LABEL WGET-TIMES LOOP-TIMES PROCESS-TIMES TARGET
  w=$(echo "$2" | median); l=$(echo "$3" | median); p=$(echo "$4" | median)
  printf '%-40s %8.3f s %8.3f s %8.3f s %7.2f %7.2f   %s\n' "$1" "$w" "$l" "$p" \
    "$(echo "$l $w" | awk '{print $1 / $2}')" "$(echo "$p $w" | awk '{print $1 / $2}')" "${5:-}"
}
echo "$files files of $size bytes from nginx on loopback, median of $rounds rounds"
printf '%-40s %10s %10s %10s %7s %7s   %s\n' "" "wget -N" "Brimfell" "(process)" "ratio" "(proc.)" "target"
report "first run, one after another" "$wget1" "$loop_serial_1" "$process_serial_1" "<= 0.50"
report "second run, one after another" "$wget2" "$loop_serial_2" "$process_serial_2" "<= 1.00"
report "first run, as a mirror run (3 at once)" "$wget1" "$loop_parallel_1" "$process_parallel_1"
report "second run, as a mirror run (3 at once)" "$wget2" "$loop_parallel_2" "$process_parallel_2"
