#!/bin/sh
# Serving speed, Brimfell against nginx (one worker process) and lighttpd (one
# process) on loopback in the same run, all three serving the same folder:
# a 1 KiB file at 1, 16 and 256 connections, the not-found page at 16, a
# 64 MiB file over 4 streams and over one, the CPU each server spends per
# 1 KiB request at 16 connections, and its resident memory under that load.
# Every request says "Connection: close", so that each costs every server a
# connection of its own alike. Each case runs ROUNDS times, the servers in turn; the medians are
# printed with the ratio Brimfell / best peer (for costs, best peer / Brimfell,
# so that at or above 1.00 Brimfell is ahead on every line), and beside it the
# lowest and highest ratio of a single round: how far one round can stray.
#
#   sh bench/serve.sh              (after a Release build in build/)
#   TWO_CORES=1 sh bench/serve.sh  (every server on the same two cores, wrk on the others)
#   DURATION=10 ROUNDS=5 CASES="small cpu" sh bench/serve.sh
#   BENCH_SMOKE=1 sh bench/serve.sh  (a few seconds: one round of 1 s per case, 1 KiB at
#                                    16 connections only, 4 MiB over 4 streams only)
# CASES picks among: small (1 KiB at 1, 16, 256), notfound, large (64 MiB), cpu
# (CPU per request and memory, 1 KiB at 16), log (Brimfell with its access log
# to a file against Brimfell without, 1 KiB at 1 and 16), bind (Brimfell's
# dual-stack listener taking IPv4 clients against an IPv4 listener, --bind
# 0.0.0.0, 1 KiB at 1 and 16). For log and bind the ratio is the second
# Brimfell's figure over the first's: at 1.00, no cost.
set -eu
if [ "${BENCH_SMOKE:-0}" = 1 ]; then
  : "${DURATION:=1}" "${ROUNDS:=1}" "${SMALL_CONNECTIONS:=16}" "${LARGE_STREAMS:=4}" "${LARGE_MIB:=4}"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/loopback_brimfell.sh"
. "$here/bench/loopback_nginx.sh"
binary=${BRIMFELL_BINARY:-$here/build/brimfell}
duration=${DURATION:-5}
rounds=${ROUNDS:-3}
cases=${CASES:-small notfound large cpu log bind}
two_cores=${TWO_CORES:-0}
nginx_port=8080     # Brimfell has port 80; the peers take others.
lighttpd_port=8081
brimfell_log_port=8082  # Brimfell with its access log on (case log).
brimfell_v4_port=8083   # Brimfell on an IPv4 listener alone (case bind).
wrk_max_threads=4   # One wrk thread per connection up to this; more only adds contention.
small_connections=${SMALL_CONNECTIONS:-1 16 256}
large_streams=${LARGE_STREAMS:-4 1}
large_mib=${LARGE_MIB:-64}

# The CPUs this process may use, one number a line, from a list like "0-3,8".
allowed_cpus() {
  awk '/^Cpus_allowed_list:/ {
    n = split($2, ranges, ",")
    for (i = 1; i <= n; i++) {
      if (split(ranges[i], ends, "-") == 2) for (c = ends[1]; c <= ends[2]; c++) print c
      else print ranges[i]
    }
  }' /proc/self/status
}

if [ "${BRIMFELL_BENCH_INSIDE:-}" != 1 ]; then
  [ -x "$binary" ] || { echo "build first: cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build" >&2; exit 2; }
  for tool in wrk nginx lighttpd curl unshare ip taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: sh deps.sh bench" >&2; exit 2; }
  done
  if [ "$two_cores" = 1 ] && [ "$(allowed_cpus | wc -l)" -lt 4 ]; then
    echo "TWO_CORES=1 needs at least 4 cores (two for the servers, the rest for wrk); this machine has $(allowed_cpus | wc -l)" >&2
    exit 2
  fi
  # A network namespace of our own: Brimfell gets the real port 80 and
  # nothing else on the machine is disturbed.
  exec env BRIMFELL_BENCH_INSIDE=1 unshare -rn sh "$0" "$@"
fi

ip link set lo up
server_on=""
wrk_on=""
if [ "$two_cores" = 1 ]; then
  server_cores=$(allowed_cpus | head -2 | paste -sd, -)
  wrk_cores=$(allowed_cpus | tail -n +3 | paste -sd, -)
  server_on="taskset -c $server_cores"
  wrk_on="taskset -c $wrk_cores"
fi

work=$(mktemp -d)
brimfell=""; nginx=""; lighttpd=""; brimfell_log=""; brimfell_v4=""
trap 'kill $brimfell $nginx $lighttpd $brimfell_log $brimfell_v4 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/lighttpd"
head -c 1024 /dev/urandom > "$work/www/1k.bin"
head -c $((large_mib * 1048576)) /dev/urandom > "$work/www/large.bin"
chmod -R a+rX "$work"
# One process (no max-worker), sendfile for files, no access log, as nginx.
cat > "$work/lighttpd/lighttpd.conf" <<LIGHTTPD
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $lighttpd_port
server.errorlog = "$work/lighttpd/error.log"
server.network-backend = "sendfile"
server.max-fds = 4096
server.max-connections = 1024
LIGHTTPD

start_loopback_brimfell "$binary" "$work" "$work/www" /1k.bin "$server_on"
main_brimfell=$brimfell
# The two other Brimfells, each with its own settings and runtime folder (one
# instance per runtime folder) in $work/NAME, started only for their cases:
# second_brimfell NAME PORT OPTIONS.
second_brimfell() {
  mkdir -p "$work/$1"
  start_loopback_brimfell "$binary" "$work/$1" "$work/www" /1k.bin "$server_on" "--port $2 $3" "$2"
}
case " $cases " in *" log "*)
  second_brimfell logged $brimfell_log_port "--access-log $work/logged/access.log"
  brimfell_log=$brimfell ;;
esac
case " $cases " in *" bind "*)
  second_brimfell ipv4 $brimfell_v4_port "--bind 0.0.0.0"
  brimfell_v4=$brimfell ;;
esac
brimfell=$main_brimfell
port=$nginx_port
start_loopback_nginx "$work" "$work/www" /1k.bin "" "$server_on"
$server_on lighttpd -D -f "$work/lighttpd/lighttpd.conf" 2> "$work/lighttpd/stderr" &
lighttpd=$!
i=0
until curl -s -o /dev/null http://127.0.0.1:$lighttpd_port/1k.bin; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "lighttpd did not start" >&2; cat "$work/lighttpd/"*.log "$work/lighttpd/stderr" >&2; exit 1; }
  sleep 0.1
done
# The same bytes from all three, or the comparison means nothing.
for port in 80 $nginx_port $lighttpd_port; do
  curl -s "http://127.0.0.1:$port/1k.bin" | cmp -s - "$work/www/1k.bin" || { echo "port $port does not serve the file" >&2; exit 1; }
done

names="Brimfell nginx lighttpd"
port_of() {
  case $1 in
    Brimfell) echo 80 ;; nginx) echo $nginx_port ;; lighttpd) echo $lighttpd_port ;;
    logged) echo $brimfell_log_port ;; ipv4) echo $brimfell_v4_port ;;
  esac
}
pid_of() {
  case $1 in
    Brimfell) echo $brimfell ;; nginx) echo $nginx ;; lighttpd) echo $lighttpd ;;
    logged) echo $brimfell_log ;; ipv4) echo $brimfell_v4 ;;
  esac
}
ticks_per_second=$(getconf CLK_TCK)
# utime + stime of a process with all its threads, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# One wrk run of server $1 on path $2 with $3 connections; sets rps, bytes
# (per second), requests, errors, cpu (clock ticks the server spent), seconds
# (the run's wall time, for the cores kept busy) and rss (kB mid-run).
measure() {
  threads=$(($3 < wrk_max_threads ? $3 : wrk_max_threads))
  pid=$(pid_of "$1")
  before=$(cpu_ticks "$pid")
  started=$(date +%s%N)
  # Resident memory half-way through the run, the load at its height.
  (sleep "$(echo "$duration" | awk '{ print $1 / 2 }')"; status_kb "$pid" VmRSS > "$work/rss") &
  sampler=$!
  $wrk_on wrk -t "$threads" -c "$3" -d "${duration}s" -H "Connection: close" "http://127.0.0.1:$(port_of "$1")$2" > "$work/wrk.out" 2>&1
  wait $sampler
  cpu=$(($(cpu_ticks "$pid") - before))
  seconds=$(echo "$started $(date +%s%N)" | awk '{ print ($2 - $1) / 1e9 }')
  rss=$(cat "$work/rss")
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
  requests=$(awk '/requests in/ {print $1}' "$work/wrk.out")
  bytes=$(awk '/^Transfer\/sec:/ {v=$2; u=substr(v, length(v)-1); n=v+0;
                if (u=="GB") n*=1024*1024*1024; else if (u=="MB") n*=1024*1024; else if (u=="KB") n*=1024; print n}' "$work/wrk.out")
  errors=$(awk '/Socket errors|Non-2xx/ {sub(/^ */, ""); print}' "$work/wrk.out" | tr '\n' ' ')
}

# The median of the figures given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Runs one case ROUNDS times, the servers in turn; leaves the medians of
# figure $1 (rps, mbps, cpu_us, cores or rss) in m_Brimfell, m_nginx,
# m_lighttpd, and wrk's notes of the last round in notes.
compare() {
  figure=$1; path=$2; connections=$3
  for name in $names; do eval "all_$name=''"; done
  notes=""
  r=0
  while [ $r -lt "$rounds" ]; do
    order=$names
    # A pair alternates which goes first, so that neither always runs on
    # the warmer (or the more disturbed) half of a round.
    [ "${alternate:-0}" = 1 ] && [ $((r % 2)) = 1 ] && order=$(echo "$names" | awk '{ for (i = NF; i > 0; i--) printf "%s ", $i }')
    for name in $order; do
      measure "$name" "$path" "$connections"
      case $figure in
        rps) value=$rps ;;
        mbps) value=$(echo "$bytes" | awk '{ printf "%.0f", $1 / 1000000 }') ;;
        cpu) value=$(echo "$cpu $requests $ticks_per_second $seconds $rss" |
                       awk '{ printf "%.1f:%.2f:%d", $1 / $3 / $2 * 1e6, $1 / $3 / $4, $5 }') ;;
        cpu_rps) value=$(echo "$rps $cpu $requests $ticks_per_second" |
                           awk '{ printf "%s:%.1f", $1, $2 / $4 / $3 * 1e6 }') ;;
      esac
      eval "all_$name=\"\$all_$name $value\""
      [ $r -eq $((rounds - 1)) ] && [ -n "$errors" ] && notes="$notes  $name: $errors
"
    done
    r=$((r + 1))
  done
  for name in $names; do eval "m_$name=\$(median \$all_$name)"; done
}

# Brimfell against the best peer: $1 says whether more (faster) or less
# (cheaper) is better, or that no ratio applies (memory: no target, only what
# it is made of); then Brimfell's figure and the two peers'.
ratio_of() {
  echo "$@" | awk '{
    if ($1 == "none") { printf "–"; exit }
    best = ($1 == "more") ? ($3 > $4 ? $3 : $4) : ($3 < $4 ? $3 : $4)
    printf "%.2f", ($1 == "more") ? $2 / best : best / $2 }'
}

# The lowest and highest of the rounds' own ratios, each round's Brimfell
# against the best peer of that round (the first field of each figure), so
# that a median ratio near 1.00 can be read against the run's own spread.
round_spread() {
  [ "$1" = none ] && { printf "–"; return; }
  better=$1; r=1
  while [ $r -le "$rounds" ]; do
    set -- "$better"
    for name in $names; do eval "set -- \"\$@\" \$(echo \$all_$name | cut -d' ' -f$r | cut -d: -f1)"; done
    ratio_of "$@"; echo
    r=$((r + 1))
  done | sort -g | awk 'NR == 1 { lowest = $1 } { highest = $1 } END { printf "%s–%s", lowest, highest }'
}

# Prints one line: the case, the three medians, Brimfell against the best
# peer, and the spread of that ratio over the rounds; $1 as for ratio_of.
report() {
  better=$1; label=$2; unit=$3
  ratio=$(ratio_of "$better" "$m_Brimfell" "$m_nginx" "$m_lighttpd")
  printf '%-34s %12s %12s %12s %7s %11s  %s\n' "$label" "$m_Brimfell" "$m_nginx" "$m_lighttpd" "$ratio" \
    "$(round_spread "$better")" "$unit"
  [ -z "$notes" ] || printf '%s' "$notes"
}

# Two Brimfells side by side ($1 the reference, $2 the other; names as
# port_of knows them) on 1 KiB at 1 and 16 connections: requests a second
# and CPU per request, each with the ratio $2 / $1 (for CPU, $1 / $2) and the
# lowest and highest ratio of a single round.
report_pair() {
  first=$1; second=$2; label=$3
  saved_names=$names; names="$first $second"; alternate=1
  for connections in 1 16; do
    compare cpu_rps /1k.bin $connections
    for figure in 1 2; do
      if [ $figure = 1 ]; then what="req/s"; else what="µs CPU/request"; fi
      spread=$(r=1; while [ $r -le "$rounds" ]; do
        eval "a=\$(echo \$all_$first | cut -d' ' -f$r | cut -d: -f$figure)"
        eval "b=\$(echo \$all_$second | cut -d' ' -f$r | cut -d: -f$figure)"
        echo "$a $b $figure" | awk '{ printf "%.2f\n", ($3 == 1) ? $2 / $1 : $1 / $2 }'
        r=$((r + 1))
      done | sort -g | awk 'NR == 1 { lowest = $1 } { highest = $1 } END { printf "%s–%s", lowest, highest }')
      eval "ma=\$(median \$(printf '%s\n' \$all_$first | cut -d: -f$figure))"
      eval "mb=\$(median \$(printf '%s\n' \$all_$second | cut -d: -f$figure))"
      ratio=$(echo "$ma $mb $figure" | awk '{ printf "%.2f", ($3 == 1) ? $2 / $1 : $1 / $2 }')
      printf '%-34s %12s %12s %12s %7s %11s  %s\n' "$label, $connections conn." "$ma" "$mb" "" "$ratio" "$spread" \
        "$what ($first, $second)"
    done
    [ -z "$notes" ] || printf '%s' "$notes"
  done
  names=$saved_names; alternate=0
}

if [ "$two_cores" = 1 ]; then
  echo "every server on cores $server_cores, wrk on $wrk_cores"
else
  echo "all $(allowed_cpus | wc -l) cores shared by servers and wrk"
fi
echo "median of $rounds rounds of ${duration} s each; ratio = Brimfell / best peer (costs: best peer / Brimfell)"
echo "rounds = the lowest and highest ratio of a single round, Brimfell against that round's best peer"
echo "wrk's socket errors and non-2xx counts, where there are any, follow their case"
printf '%-34s %12s %12s %12s %7s %11s\n' "case" "Brimfell" "nginx" "lighttpd" "ratio" "rounds"
for case in $cases; do
  case $case in
    small)
      for connections in $small_connections; do
        compare rps /1k.bin $connections
        report more "1 KiB, $connections connection$([ $connections = 1 ] || echo s)" "req/s"
      done ;;
    notfound)
      compare rps /no-such-file.bin 16
      report more "not-found page, 16 connections" "req/s" ;;
    large)
      for streams in $large_streams; do
        compare mbps /large.bin "$streams"
        report more "$large_mib MiB, $([ "$streams" = 1 ] && echo "one stream" || echo "$streams streams")" "MB/s"
      done ;;
    cpu)
      compare cpu /1k.bin 16
      for name in $names; do
        # Rounds ordered by CPU per request; cores and memory come from the median round.
        eval "set -- \$all_$name"
        eval "m_$name=\$(median \$(printf '%s\n' \"\$@\" | cut -d: -f1))"
      done
      saved_notes=$notes; notes=""
      report less "CPU per 1 KiB request, 16 conn." "µs (utime+stime / requests)"
      for name in $names; do
        eval "set -- \$all_$name"
        eval "m_$name=\$(median \$(printf '%s\n' \"\$@\" | cut -d: -f2))"
      done
      printf '%-34s %12s %12s %12s %7s %11s  %s\n' "  cores busy" "$m_Brimfell" "$m_nginx" "$m_lighttpd" "–" "–" "cores"
      for name in $names; do
        eval "set -- \$all_$name"
        eval "m_$name=\$(median \$(printf '%s\n' \"\$@\" | cut -d: -f3))"
      done
      report none "resident memory under load" "kB VmRSS, mid-run"
      for name in $names; do eval "m_$name=\$(status_kb \$(pid_of $name) VmHWM)"; done
      report none "  peak resident memory (VmHWM)" "kB, whole run so far"
      [ -z "$saved_notes" ] || printf '%s' "$saved_notes"
      ;;
    log)
      report_pair Brimfell logged "access log off / on"
      lines=$(wc -l < "$work/logged/access.log")
      echo "  (the log took $lines lines, $(wc -c < "$work/logged/access.log") bytes)" ;;
    bind)
      report_pair ipv4 Brimfell "IPv4 listener / dual-stack" ;;
    *) echo "unknown case: $case" >&2; exit 2 ;;
  esac
done
