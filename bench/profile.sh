#!/bin/sh
# Where Brimfell's CPU per request goes: under wrk's load (1 KiB at 16
# connections, then the not-found page at 16), the system calls per request
# of each thread (perf trace -s), the functions that take the time (perf
# record on the software clock), and what its resident memory is made of.
#
#   sh bench/profile.sh            (as root, after a Release build in build/)
#   DURATION=5 CASES="/1k.bin" sh bench/profile.sh
#   BENCH_SMOKE=1 sh bench/profile.sh   (a few seconds: 2 s on the 1 KiB file)
# perf needs real root: the namespace is a network namespace only.
set -eu
if [ "${BENCH_SMOKE:-0}" = 1 ]; then
  : "${DURATION:=2}" "${CASES:=/1k.bin}"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/loopback_brimfell.sh"
binary=${BRIMFELL_BINARY:-$here/build/brimfell}
duration=${DURATION:-5}
cases=${CASES:-/1k.bin /no-such-file.bin}
connections=16
top_functions=30   # Lines of the profile shown per case.

if [ "${BRIMFELL_BENCH_INSIDE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "perf needs root" >&2; exit 2; }
  [ -x "$binary" ] || { echo "build first (Release): cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release" >&2; exit 2; }
  for tool in wrk perf curl unshare ip; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: sh deps.sh bench" >&2; exit 2; }
  done
  # Some containers refuse performance events even to root; a smoke run then
  # says so and counts as skipped (77), a real run fails.
  if ! perf stat -e cpu-clock -o /dev/null -- true 2>/dev/null; then
    echo "perf cannot open performance events here (perf_event_paranoid, or a container's limits)" >&2
    [ "${BENCH_SMOKE:-0}" = 1 ] && exit 77
    exit 2
  fi
  exec env BRIMFELL_BENCH_INSIDE=1 unshare -n sh "$0" "$@"
fi

ip link set lo up
work=$(mktemp -d)
brimfell=""
trap '[ -z "$brimfell" ] || kill $brimfell 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www"
head -c 1024 /dev/urandom > "$work/www/1k.bin"
start_loopback_brimfell "$binary" "$work" "$work/www" /1k.bin
# Thread names, for reading perf's per-thread tables.
for task in /proc/$brimfell/task/*; do echo "  thread ${task##*/}: $(cat "$task/comm")"; done

# wrk on $1 for DURATION while the command in the remaining arguments watches
# Brimfell; leaves the request count in requests.
under_load() {
  path=$1; shift
  wrk -t 4 -c $connections -d "${duration}s" -H "Connection: close" "http://127.0.0.1:80$path" > "$work/wrk.out" 2>&1 &
  load=$!
  sleep 0.3
  "$@" || true
  wait $load
  requests=$(awk '/requests in/ {print $1}' "$work/wrk.out")
}
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
watch_for=$(echo "$duration" | awk '{ print $1 - 0.6 }')

for path in $cases; do
  echo
  echo "== $path, $connections connections"
  before=$(cpu_ticks $brimfell)
  under_load "$path" sleep 0
  cpu=$(($(cpu_ticks $brimfell) - before))
  echo "$requests requests; $(echo "$cpu $(getconf CLK_TCK) $requests" | awk '{ printf "%.1f", $1 / $2 / $3 * 1e6 }') µs CPU per request (utime+stime), no tracer attached"

  # perf trace's summary gives calls and failures per system call per
  # thread. Every connection carries one request, so the accepts that
  # succeeded count the requests traced (the last accept of each wake fails,
  # the queue being empty).
  under_load "$path" perf trace -s -p $brimfell -o "$work/trace.txt" -- sleep "$watch_for"
  traced=$(awk '$1 == "accept4" || $1 == "accept" { n += $2 - $3 } END { print n + 0 }' "$work/trace.txt")
  [ "$traced" -gt 0 ] || { echo "no accept traced" >&2; cat "$work/trace.txt" >&2; exit 1; }
  echo "system calls per request ($traced requests traced):"
  awk -v n="$traced" '
    / \([0-9]+\), [0-9]+ events/ { thread = $1 " " $2 }
    $1 ~ /^[a-z_0-9]+$/ && $2 ~ /^[0-9]+$/ && NF >= 6 {
      calls[$1] += $2; total += $2; per[thread] += $2; ms[$1] += $4
      if ($2 / n >= 0.05) line[thread] = line[thread] sprintf(" %s %.2f", $1, $2 / n)
    }
    END {
      for (t in per) printf "  %-28s %6.2f:%s\n", t, per[t] / n, line[t]
      printf "  all threads: %.2f per request\n", total / n
      for (c in calls) printf "    %-18s %6.2f per request, %6.2f µs each (in the kernel, waits included)\n", c, calls[c] / n, ms[c] * 1000 / calls[c] | "sort -k2 -gr"
    }' "$work/trace.txt"

  # The functions, kernel and user, sampled on the software clock.
  under_load "$path" perf record -q -e cpu-clock -F 4999 -g -p $brimfell -o "$work/perf.data" -- sleep "$watch_for"
  echo "where the time goes, by library (share of Brimfell's samples):"
  perf report -i "$work/perf.data" --no-children --sort dso --stdio -g none 2>/dev/null |
    grep -v '^#' | grep . | head -8
  echo "functions, self time:"
  perf report -i "$work/perf.data" --no-children --sort dso,sym --stdio -g none 2>/dev/null |
    grep -v '^#' | grep . | head -$top_functions
  echo "user-space functions, self time:"
  perf report -i "$work/perf.data" --no-children --sort dso,sym --stdio -g none 2>/dev/null |
    grep -v '^#' | grep . | grep -v kallsyms | head -$top_functions
done

echo
echo "== resident memory after the runs"
grep -E '^(VmRSS|VmHWM|RssAnon|RssFile|RssShmem|Threads)' /proc/$brimfell/status | sed 's/^/  /'
echo "largest mappings by resident size (kB), grouped by what they map:"
awk '
  /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]"; next }
  /^Rss:/ { rss[name] += $2 }
  END { for (n in rss) if (rss[n] >= 100) printf "  %8d  %s\n", rss[n], n }' /proc/$brimfell/smaps | sort -gr | head -25
echo "anonymous mappings of 1 MB or more (size / resident kB):"
awk '
  /^[0-9a-f]+-[0-9a-f]+ / { anon = (NF < 6); range = $1; next }
  /^Size:/ { size = $2 }
  /^Rss:/ && anon && $2 >= 1024 { printf "  %s %8d / %8d\n", range, size, $2 }' /proc/$brimfell/smaps
