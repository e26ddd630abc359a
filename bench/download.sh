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
mkdir -p "$work/site" "$work/nginx/logs"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<NGINX
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$port; root $work/site; }
}
NGINX

# The site: FILES files of SIZE random bytes, all dated a day ago.
head -c $((files * size)) /dev/urandom | split -b "$size" -a 5 -d --additional-suffix=.bin - "$work/site/f"
touch -d "1 day ago" "$work/site/"*.bin
for f in "$work/site/"*.bin; do echo "http://127.0.0.1:$port/${f##*/}"; done > "$work/list"
cat "$work/site/"*.bin > /dev/null  # In the page cache before anyone is timed.

nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2> "$work/nginx/logs/stderr" &
nginx=$!
i=0
until curl -s -o /dev/null "http://127.0.0.1:$port/f00000.bin"; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "nginx did not start" >&2; cat "$work/nginx/logs/"* >&2; exit 1; }
  sleep 0.1
done

now() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{printf "%.4f", $2 - $1}'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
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
