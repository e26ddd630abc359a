#!/bin/sh
# Download speed of the mirror's loop (download_bench: one session,
# DownloadIfNewer per file, texts into the mirror dialog) against
# `wget -N -i list` in the same run, both from nginx on loopback: 1,000 files
# of 10 KiB into an empty folder, then again with nothing changed. Prints the
# median times of the rounds and the ratios Brimfell / wget.
#
#   sh bench/download.sh                     (after building download_bench)
#   ROUNDS=9 FILES=1000 SIZE=10240 sh bench/download.sh
#   BRIMFELL_DOWNLOAD_BENCH=/path/to/download_bench sh bench/download.sh
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/loopback_nginx.sh"
bench=${BRIMFELL_DOWNLOAD_BENCH:-$here/build/bench/download_bench}
files=${FILES:-1000}
size=${SIZE:-10240}
rounds=${ROUNDS:-5}

[ -x "$bench" ] || { echo "build download_bench first (cmake --build build --target download_bench)" >&2; exit 2; }
command -v nginx >/dev/null || { echo "nginx is missing: sh deps.sh test" >&2; exit 2; }
command -v wget >/dev/null || { echo "wget is missing: sh deps.sh test" >&2; exit 2; }

work=$(mktemp -d)
nginx=""
trap '[ -n "$nginx" ] && kill $nginx 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/site"

port=$(free_port)

# The site: FILES files of SIZE random bytes, all dated a day ago.
head -c $((files * size)) /dev/urandom | split -b "$size" -a 5 -d --additional-suffix=.bin - "$work/site/f"
touch -d "1 day ago" "$work/site/"*.bin
for f in "$work/site/"*.bin; do echo "http://127.0.0.1:$port/${f##*/}"; done > "$work/list"
cat "$work/site/"*.bin > /dev/null  # In the page cache before anyone is timed.

start_loopback_nginx "$work" "$work/site" "/f00000.bin"

count() { find "$1" -name '*.bin' | wc -l; }

# One round: both tools into empty folders, then both again over their copies.
# Brimfell's figures are the loop's own time and the whole process's (Qt's
# start included).
round() {
  rm -rf "$work/wget" "$work/brimfell"
  mkdir "$work/wget" "$work/brimfell"
  for pass in 1 2; do
    start=$(now)
    (cd "$work/wget" && wget -N -i "$work/list" > /dev/null 2>&1)
    eval "wget$pass=\"\$wget$pass $(elapsed "$start" "$(now)")\""
    start=$(now)
    out=$("$bench" "$work/list" "$work/brimfell" 2> "$work/bench.err")
    process=$(elapsed "$start" "$(now)")
    loop=$(echo "$out" | awk '{print $(NF - 1)}')
    stored=$(echo "$out" | awk '{print $1}')
    eval "loop$pass=\"\$loop$pass $loop\"; process$pass=\"\$process$pass $process\"; stored$pass=$stored"
  done
  [ "$(count "$work/wget")" -eq "$files" ] || { echo "wget left $(count "$work/wget") files" >&2; exit 1; }
  [ "$(count "$work/brimfell")" -eq "$files" ] || { echo "Brimfell left $(count "$work/brimfell") files" >&2; exit 1; }
  [ "$stored1" -eq "$files" ] && [ "$stored2" -eq 0 ] || { echo "Brimfell stored $stored1, then $stored2" >&2; exit 1; }
  cmp -s "$work/site/f00000.bin" "$work/brimfell/f00000.bin" || { echo "Brimfell's copy differs" >&2; exit 1; }
}

wget1="" wget2="" loop1="" loop2="" process1="" process2=""
round  # Warm-up, not counted.
wget1="" wget2="" loop1="" loop2="" process1="" process2=""
r=0
while [ $r -lt "$rounds" ]; do round; r=$((r + 1)); done

report() {
  w=$(echo "$2" | median); l=$(echo "$3" | median); p=$(echo "$4" | median)
  printf '%-34s %8.3f s %8.3f s %8.3f s %7.2f %7.2f   %s\n' "$1" "$w" "$l" "$p" \
    "$(echo "$l $w" | awk '{print $1 / $2}')" "$(echo "$p $w" | awk '{print $1 / $2}')" "$5"
}
echo "$files files of $size bytes from nginx on loopback, median of $rounds rounds"
printf '%-34s %10s %10s %10s %7s %7s   %s\n' "" "wget -N" "Brimfell" "(process)" "ratio" "(proc.)" "target"
report "first run, empty folder" "$wget1" "$loop1" "$process1" "<= 0.50"
report "second run, nothing changed" "$wget2" "$loop2" "$process2" "<= 1.00"
