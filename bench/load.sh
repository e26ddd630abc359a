#!/bin/sh
# Brimfell under load, alone: 1,000 connections for DURATION seconds on a
# 1 KiB file and then on a 100-entry listing (wrk, bench/load_check.lua checks
# that every response is a 200 of the right length), then 100 parallel
# streams of a 64 MiB file (curl, each size checked). Prints req/s, failed
# responses and p99 for each run, the streams' time, and the process's open
# descriptors, page files left in its temporary folder and resident memory
# before and after; then 10,000 connections opened at once and released, and
# the quit sequence under load (its time and exit code). Exits 1 when a
# response failed, something was left, or the quit did not exit 0.
#
#   sh bench/load.sh          (after: cmake --preset release && cmake --build --preset release)
#   DURATION=10 sh bench/load.sh
#   BENCH_SMOKE=1 sh bench/load.sh   (a few seconds: 100 connections for 1 s, 4 streams of
#                                     4 MiB, 500 connections at once; the same checks)
set -eu
if [ "${BENCH_SMOKE:-0}" = 1 ]; then
  : "${DURATION:=1}" "${CONNECTIONS:=100}" "${STREAMS:=4}" "${STREAM_MIB:=4}" "${HELD:=500}" "${QUIT_LOAD:=2}"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/loopback_brimfell.sh"
binary=${BRIMFELL_BINARY:-$here/build-release/brimfell}
duration=${DURATION:-60}
connections=${CONNECTIONS:-1000}
streams=${STREAMS:-100}
wrk_threads=8         # Enough to open 1,000 connections quickly; more only adds contention.
listing_entries=100
stream_mib=${STREAM_MIB:-64}
stream_bytes=$((stream_mib * 1048576))
held=${HELD:-10000}      # Connections opened at once.
quit_load=${QUIT_LOAD:-5}  # Seconds of load around the quit.
# Every connection is a descriptor of the server's and of wrk's, plus the
# response's file: well above 2 x 1,000.
descriptor_limit=16384  # 10,000 at once below, for the server and for the client each.

if [ "${BRIMFELL_BENCH_INSIDE:-}" != 1 ]; then
  [ -x "$binary" ] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 2; }
  for tool in wrk curl unshare ip; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: sh deps.sh bench" >&2; exit 2; }
  done
  # A network namespace of our own: Brimfell gets the real port 80 and
  # nothing else on the machine is disturbed.
  exec env BRIMFELL_BENCH_INSIDE=1 unshare -rn sh "$0" "$@"
fi

ip link set lo up
ulimit -n "$descriptor_limit"
work=$(mktemp -d)
brimfell=""
# Every step may fail without stopping the clean-up (set -e holds in the trap
# too): the server may be gone already, or never started.
trap '[ -z "$brimfell" ] || kill $brimfell 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www/listing" "$work/streams"
head -c 1024 /dev/urandom > "$work/www/1k.bin"
head -c "$stream_bytes" /dev/urandom > "$work/www/stream.bin"
i=1
while [ $i -le $listing_entries ]; do
  head -c $((i * 100)) /dev/zero > "$work/www/listing/file-$i.txt"
  i=$((i + 1))
done
start_loopback_brimfell "$binary" "$work" "$work/www" /1k.bin

descriptors() { ls "/proc/$brimfell/fd" | wc -l; }
page_files() { find "$work/pages" -type f | wc -l; }
rss_mib() { awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$brimfell/status"; }
# Waits up to 5 s for the descriptors to come back to $1 (closes finish
# after the last response has gone).
settle() {
  i=0
  while [ "$(descriptors)" -gt "$1" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
}

# The start-up's own files close a moment after the first answer: the
# baseline is the count once it holds still for a fifth of a second (5 s at most).
steady_descriptors() {
  previous=-1 count=$(descriptors) i=0
  while [ "$count" != "$previous" ] && [ $i -lt 25 ]; do
    sleep 0.2
    previous=$count count=$(descriptors) i=$((i + 1))
  done
  echo "$count"
}

# Each serving thread keeps the served folder's descriptor once it has
# answered from it (one a worker, not one a connection): the baseline counts
# one for every worker, whether or not the probe reached it.
serving_threads=$(cat /proc/$brimfell/task/*/comm | grep -c '^brimfell-serve$')
fd_before=$(( $(steady_descriptors) + serving_threads ))
rss_before=$(rss_mib)
pages_before=$(page_files)
failed=0
echo "Brimfell alone, ${connections} connections for ${duration} s each, then ${streams} streams of $stream_mib MiB"
echo "before: descriptors $fd_before, page files $pages_before, resident $rss_before MiB"

# One wrk run on path $1 whose responses are $2 bytes long.
load() {
  wrk -t $wrk_threads -c "$connections" -d "${duration}s" --timeout 10s -H "Connection: close" \
    -s "$here/bench/load_check.lua" "http://127.0.0.1:80$1" -- "$2" > "$work/wrk.out" 2>&1 || true
  line=$(grep '^load:' "$work/wrk.out" || true)
  [ -n "$line" ] || { cat "$work/wrk.out" >&2; failed=1; return; }
  echo "$line" | awk -v what="$1" '{
    printf "%-14s %8.0f req/s  %d responses, %d failed  p99 %s ms  (wrk: %d connect, %d write errors, %d time-outs)\n",
      what, $9, $3, $7, $11, $13, $15, $17 }'
  bad=$(echo "$line" | awk '{ print $7 + $13 + $15 + $17 }')
  [ "$bad" -eq 0 ] || failed=1
}

file_length=$(curl -s http://127.0.0.1:80/1k.bin | wc -c)
listing_length=$(curl -s http://127.0.0.1:80/listing/ | wc -c)
[ "$file_length" -eq 1024 ] && [ "$listing_length" -gt 1000 ] || { echo "unexpected lengths: $file_length, $listing_length" >&2; exit 1; }
load /1k.bin "$file_length"
settle "$fd_before"
echo "  after: descriptors $(descriptors), page files $(page_files), resident $(rss_mib) MiB"
load /listing/ "$listing_length"
settle "$fd_before"
echo "  after: descriptors $(descriptors), page files $(page_files), resident $(rss_mib) MiB"

started=$(date +%s%N)
i=1
curls=""
while [ $i -le "$streams" ]; do
  curl -s -o /dev/null -w '%{http_code} %{size_download}\n' http://127.0.0.1:80/stream.bin > "$work/streams/$i" &
  curls="$curls $!"
  i=$((i + 1))
done
wait $curls || true
seconds=$(echo "$started $(date +%s%N)" | awk '{ printf "%.2f", ($2 - $1) / 1e9 }')
short=$(cat "$work/streams/"* | awk -v n="$stream_bytes" '$1 != 200 || $2 != n' | wc -l)
received=$(ls "$work/streams" | wc -l)
echo "$streams x $stream_mib MiB   $seconds s ($(echo "$streams $stream_bytes $seconds" | awk '{ printf "%.0f", $1 * $2 / $3 / 1e6 }') MB/s), $short of $received streams short or failed"
[ "$short" -eq 0 ] && [ "$received" -eq "$streams" ] || failed=1
settle "$fd_before"

fd_after=$(descriptors)
pages_after=$(page_files)
echo "after:  descriptors $fd_after, page files $pages_after, resident $(rss_mib) MiB (peak $(awk '$1 == "VmHWM:" { printf "%.1f", $2 / 1024 }' "/proc/$brimfell/status") MiB)"
[ "$fd_after" -le "$fd_before" ] && [ "$pages_after" -eq 0 ] || { echo "descriptors or page files left behind" >&2; failed=1; }
kill -0 $brimfell 2>/dev/null || { echo "Brimfell is gone" >&2; failed=1; }

# $held (10,000) connections opened at once and held until the server has them
# all, then closed: how long each half takes, and the descriptors afterwards.
python3 - "$brimfell" "$fd_after" "$fd_before" "$held" <<'PYTHON' || failed=1
import os, socket, sys, time
pid, start, baseline, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def descriptors():
    return len(os.listdir(f"/proc/{pid}/fd"))
def wait_for(condition, seconds=20):
    deadline = time.time() + seconds
    while not condition() and time.time() < deadline:
        time.sleep(0.01)
    return condition()
started = time.time()
held = [socket.create_connection(("127.0.0.1", 80)) for _ in range(count)]
all_held = wait_for(lambda: descriptors() >= start + count)
opened = time.time() - started
started = time.time()
for s in held:
    s.close()
released = wait_for(lambda: descriptors() <= baseline)
print(f"{count} connections  opened and held in {opened:.2f} s, released in {time.time() - started:.2f} s"
      f" (descriptors {descriptors()})")
sys.exit(0 if all_held and released else 1)
PYTHON

# The quit sequence under load: SIGTERM while 1,000 connections keep asking.
wrk -t $wrk_threads -c "$connections" -d "${quit_load}s" -H "Connection: close" http://127.0.0.1:80/1k.bin > /dev/null 2>&1 &
load_pid=$!
sleep "$(echo "$quit_load" | awk '{ print $1 * 0.4 }')"  # The load well under way.
started=$(date +%s%N)
kill -TERM $brimfell
status=0
wait $brimfell || status=$?
echo "quit under load  $(echo "$started $(date +%s%N)" | awk '{ printf "%.2f", ($2 - $1) / 1e9 }') s, exit code $status"
brimfell=""
wait $load_pid 2>/dev/null || true
[ "$status" -eq 0 ] || failed=1
exit $failed
