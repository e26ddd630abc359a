#!/bin/sh
# Serving speed, Brimfell against nginx (one worker process) on loopback in
# the same run: a 1 KiB file at 1, 16 and 64 connections, and the throughput
# of one stream of a 64 MiB file. Every request says "Connection: close", as
# Brimfell closes after each response. Each case runs ROUNDS times (3 unless
# set), the two servers in turn, and prints the medians and their ratio.
#
#   sh bench/serve.sh            (after ./test.sh or ./run.sh has built it)
#   DURATION=10 ROUNDS=5 CONNECTIONS="16" LARGE=0 sh bench/serve.sh
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${BRIMFELL_BINARY:-$here/build/brimfell}
duration=${DURATION:-5}
rounds=${ROUNDS:-3}
connection_counts=${CONNECTIONS:-1 16 64}
large=${LARGE:-1}

if [ "${BRIMFELL_BENCH_INSIDE:-}" != 1 ]; then
  [ -x "$binary" ] || { echo "build first: ./test.sh (or cmake --build build)" >&2; exit 2; }
  command -v wrk >/dev/null || { echo "wrk is missing: sh deps.sh bench" >&2; exit 2; }
  # A network namespace of our own: Brimfell gets the real port 80 and
  # nothing else on the machine is disturbed.
  exec env BRIMFELL_BENCH_INSIDE=1 unshare -rn sh "$0" "$@"
fi

ip link set lo up
work=$(mktemp -d)
trap 'kill $brimfell $nginx 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/config/brimfell" "$work/nginx/logs"
head -c 1024 /dev/urandom > "$work/www/1k.bin"
head -c 67108864 /dev/urandom > "$work/www/64m.bin"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n"path"="%s"\n' "$work/www" > "$work/config/brimfell/registry.reg"
cat > "$work/nginx/nginx.conf" <<NGINX
daemon off;
master_process off;
user root;
worker_processes 1;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:8080; root $work/www; }
}
NGINX

XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen "$binary" 2> "$work/brimfell.log" &
brimfell=$!
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2> "$work/nginx/logs/stderr" &
nginx=$!
i=0
until grep -q "correctement initialis" "$work/brimfell.log" && curl -s -o /dev/null http://127.0.0.1:8080/1k.bin; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "servers did not start" >&2; cat "$work/brimfell.log" "$work/nginx/logs/"* >&2; exit 1; }
  sleep 0.1
done

# wrk's figures: requests/s and bytes/s of one run.
measure() {
  wrk -t "$2" -c "$3" -d "${duration}s" -H "Connection: close" "$1" > "$work/wrk.out" 2>&1
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
  bytes=$(awk '/^Transfer\/sec:/ {v=$2; u=substr(v, length(v)-1); n=v+0;
                if (u=="GB") n*=1024*1024*1024; else if (u=="MB") n*=1024*1024; else if (u=="KB") n*=1024; print n}' "$work/wrk.out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' "$work/wrk.out" | tr '\n' ' ')
}

# The median of the figures given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Runs one case ROUNDS times on both servers in turn; sets b and n to the
# medians of the figure named by $1 (rps or bytes), be to Brimfell's notes.
compare() {
  figure=$1; path=$2; port_b=$3; port_n=$4; threads=$5; connections=$6
  bs=""; ns=""; be=""
  r=0
  while [ $r -lt "$rounds" ]; do
    measure "http://127.0.0.1:$port_b$path" "$threads" "$connections"; bs="$bs $(eval echo \$$figure)"; be=$errors
    measure "http://127.0.0.1:$port_n$path" "$threads" "$connections"; ns="$ns $(eval echo \$$figure)"
    r=$((r + 1))
  done
  b=$(median $bs); n=$(median $ns)
}

echo "median of $rounds rounds of ${duration} s each"
printf '%-26s %14s %14s %8s\n' "case" "Brimfell" "nginx" "ratio"
for connections in $connection_counts; do
  threads=$([ $connections -lt 4 ] && echo $connections || echo 4)
  compare rps /1k.bin 80 8080 $threads $connections
  printf '%-26s %10s r/s %10s r/s %8.2f\n' "1 KiB, $connections connections" "$b" "$n" "$(echo "$b $n" | awk '{print $1/$2}')"
  [ -n "$be" ] && echo "  Brimfell: $be(each Brimfell response ends with a close that wrk was not told of)"
done
[ "$large" = 1 ] || exit 0
compare bytes /64m.bin 80 8080 1 1
printf '%-26s %9.0f MB/s %9.0f MB/s %8.2f\n' "64 MiB, one stream" "$(echo $b | awk '{print $1/1048576}')" \
  "$(echo $n | awk '{print $1/1048576}')" "$(echo "$b $n" | awk '{print $1/$2}')"
