#!/usr/bin/env bash
# Folder listings: requests/s of Brimfell against nginx's autoindex and
# lighttpd's dir-listing on the same 1,000-entry folder, and the time to write
# the listing of 10,000 entries.
# Usage: bench/listing.sh [brimfell binary]   (default: $BRIMFELL_BINARY, else build/brimfell)
#   BENCH_SMOKE=1 bench/listing.sh   (a few seconds: 1 s at 16 connections, a 1,000-entry
#                                     large folder, 3 timed listings)
# Needs wrk, nginx, lighttpd, curl, python3, g++ and unshare; runs everything in a
# network namespace of its own, so port 80 is free and nothing leaves the host.
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BRIMFELL=${1:-${BRIMFELL_BINARY:-$SOURCE_DIR/build/brimfell}}
if [[ ${BENCH_SMOKE:-0} == 1 ]]; then
  : "${DURATION:=1}" "${CONNECTIONS:=16}" "${LARGE_ENTRIES:=1000}" "${TIMING_RUNS:=3}"
fi
DURATION=${DURATION:-10}             # Seconds per wrk run; each run ends by itself.
CONNECTIONS=${CONNECTIONS:-"1 16"}   # Concurrent connections of each wrk run.
NGINX_PORT=8080                      # Brimfell has port 80; the peers take others.
LIGHTTPD_PORT=8081
ENTRIES=1000                         # The served folder's size.
LARGE_ENTRIES=${LARGE_ENTRIES:-10000}  # The folder of the timing run.
TIMING_RUNS=${TIMING_RUNS:-30}         # Listings written for the timing run; the median is kept.

if [[ -z ${BRIMFELL_BENCH_NAMESPACE:-} ]]; then
  [[ -x $BRIMFELL ]] || { echo "no Brimfell binary at $BRIMFELL (build it first)" >&2; exit 1; }
  for tool in wrk nginx lighttpd curl python3 g++ unshare ip; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
  # As root a network namespace is enough; otherwise map ourselves to root in
  # a user namespace, which lets Brimfell bind port 80 without privileges.
  if [[ $(id -u) -eq 0 ]]; then unshare_flags=-n; else unshare_flags=-rn; fi
  exec unshare $unshare_flags env BRIMFELL_BENCH_NAMESPACE=1 bash "${BASH_SOURCE[0]}" "$BRIMFELL"
fi

ip link set lo up

WORK=$(mktemp -d /tmp/brimfell-listing-bench.XXXXXX)
chmod 755 "$WORK"  # nginx's worker reads the folder under its own user.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ -n ${KEEP_WORK:-} ]]; then echo "work folder kept: $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

. "$SOURCE_DIR/bench/listing_folder.sh"

SERVED=$WORK/served
make_listing_folder "$SERVED" "$ENTRIES"

# Brimfell reads its folder from its settings file; it has a temporary folder
# of its own, checked afterwards for leftovers (its pages take no names).
mkdir -p "$WORK/config/brimfell" "$WORK/pages"
# Qt wants its runtime folder private; the work folder is readable by nginx.
mkdir -m 700 "$WORK/runtime"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n"path"="%s"\n' "$SERVED" \
  >"$WORK/config/brimfell/registry.reg"
XDG_RUNTIME_DIR=$WORK/runtime XDG_CONFIG_HOME=$WORK/config TMPDIR=$WORK/pages QT_QPA_PLATFORM=offscreen \
  "$BRIMFELL" 2>"$WORK/brimfell.err" >/dev/null &
pids+=($!)

mkdir -p "$WORK/nginx/logs"
cat >"$WORK/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $SERVED;
    location / { autoindex on; }
  }
}
EOF
nginx -p "$WORK/nginx" -e "$WORK/nginx/logs/error.log" -c "$WORK/nginx/nginx.conf" &
pids+=($!)

# One process, as nginx's one worker.
mkdir -p "$WORK/lighttpd"
cat >"$WORK/lighttpd/lighttpd.conf" <<EOF
server.document-root = "$SERVED"
server.bind = "127.0.0.1"
server.port = $LIGHTTPD_PORT
server.errorlog = "$WORK/lighttpd/error.log"
server.modules += ("mod_dirlisting")
dir-listing.activate = "enable"
EOF
lighttpd -D -f "$WORK/lighttpd/lighttpd.conf" &
pids+=($!)

wait_for() {
  local url=$1
  for _ in $(seq 100); do
    curl -s -o /dev/null "$url" && return 0
    sleep 0.1
  done
  echo "nothing answers at $url" >&2
  cat "$WORK/brimfell.err" >&2
  exit 1
}
wait_for http://127.0.0.1:80/
wait_for http://127.0.0.1:$NGINX_PORT/
wait_for http://127.0.0.1:$LIGHTTPD_PORT/

# Both must really list the folder, or the comparison means nothing.
links_brimfell=$(curl -s http://127.0.0.1:80/ | grep -c '<a href=')
links_nginx=$(curl -s http://127.0.0.1:$NGINX_PORT/ | grep -c '<a href=')
links_lighttpd=$(curl -s http://127.0.0.1:$LIGHTTPD_PORT/ | grep -c '<a href=')
echo "entries listed: Brimfell $links_brimfell, nginx $links_nginx, lighttpd $links_lighttpd (folder of $ENTRIES plus the parent link)"
bytes_brimfell=$(curl -s -o /dev/null -w '%{size_download}' http://127.0.0.1:80/)
bytes_nginx=$(curl -s -o /dev/null -w '%{size_download}' http://127.0.0.1:$NGINX_PORT/)
bytes_lighttpd=$(curl -s -o /dev/null -w '%{size_download}' http://127.0.0.1:$LIGHTTPD_PORT/)
echo "page size: Brimfell $bytes_brimfell bytes, nginx $bytes_nginx bytes, lighttpd $bytes_lighttpd bytes"

# Alive, and not a zombie waiting to be reaped (kill -0 would still succeed).
brimfell_alive() {
  sleep 0.5
  local state
  state=$(awk '{ print $3 }' "/proc/${pids[0]}/stat" 2>/dev/null || echo gone)
  [[ $state != Z && $state != gone ]] && return 0
  local status=0
  wait "${pids[0]}" || status=$?
  echo "Brimfell has died (exit status $status$( ((status > 128)) && echo ", signal $((status - 128))")); its last words:" >&2
  tail -5 "$WORK/brimfell.err" >&2
  exit 1
}

# Requests/s of one run. wrk counts a close it was not told of in advance as
# a read error and every non-2xx answer apart; both are kept as a note.
run_wrk() {
  local name=$1 url=$2 connections=$3 threads=$(( $3 < 4 ? $3 : 4 ))
  wrk -t"$threads" -c"$connections" -d"${DURATION}s" -H "Connection: close" "$url" >"$WORK/wrk.out"
  grep -E 'Non-2xx|Socket errors' "$WORK/wrk.out" | sed "s|^ *|  $name, $connections connections: |" >>"$WORK/notes"
  awk '/^Requests\/sec:/ { print $2 }' "$WORK/wrk.out"
}

echo
: >"$WORK/notes"
printf '%-12s %14s %14s %14s %10s %10s\n' connections "Brimfell r/s" "nginx r/s" "lighttpd r/s" "vs nginx" "vs lighttpd"
for c in $CONNECTIONS; do
  b=$(run_wrk Brimfell http://127.0.0.1:80/ "$c")
  brimfell_alive
  n=$(run_wrk nginx http://127.0.0.1:$NGINX_PORT/ "$c")
  l=$(run_wrk lighttpd http://127.0.0.1:$LIGHTTPD_PORT/ "$c")
  printf '%-12s %14s %14s %14s %10s %10s\n' "$c" "$b" "$n" "$l" "$(awk -v b="$b" -v n="$n" 'BEGIN { printf "%.2f", b / n }')" \
    "$(awk -v b="$b" -v l="$l" 'BEGIN { printf "%.2f", b / l }')"
done
if [[ -s $WORK/notes ]]; then echo "wrk's notes:"; cat "$WORK/notes"; fi
# lighttpd turns away listings beyond the few it builds at once with 503, which
# wrk counts as requests; its Non-2xx count says how much of its figure is that.

# Responses the client abandons: closed right after the request, and reset
# part-way through the page. None may leave anything behind.
python3 - <<'EOF'
import socket, struct
for reset in (False, True) * 50:
    s = socket.create_connection(("127.0.0.1", 80))
    s.sendall(b"GET / HTTP/1.1\r\n\r\n")
    if reset:
        s.recv(100)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()
EOF
brimfell_alive

# The listing of the 10,000-entry folder, end to end through Brimfell.
make_listing_folder "$SERVED/large" "$LARGE_ENTRIES"
echo
curl -s -o /dev/null http://127.0.0.1:80/large/
times=$(for _ in $(seq 10); do curl -s -o /dev/null -w '%{time_total}\n' http://127.0.0.1:80/large/; done | sort -n)
echo "listing of $LARGE_ENTRIES entries through Brimfell (curl, best of 10): $(echo "$times" | head -1 | awk '{ printf "%.1f ms", $1 * 1000 }')"

# The writer alone: bench/listing_time, built with the program.
listing_time=$(dirname "$BRIMFELL")/bench/listing_time
[[ -x $listing_time ]] || { echo "build first: cmake --build build (bench/listing_time is missing)" >&2; exit 2; }
echo "listing of $LARGE_ENTRIES entries built in memory: $(XDG_RUNTIME_DIR=$WORK/runtime TMPDIR=$WORK/pages "$listing_time" "$SERVED" "$TIMING_RUNS")"

sleep 1
leftovers=$(find "$WORK/pages" -mindepth 1 | wc -l)
echo "files left in Brimfell's temporary folder after all runs, 100 of them abandoned: $leftovers"
[[ $leftovers -eq 0 ]]
