#!/bin/sh
# Serving speed, Brimfell against nginx and lighttpd on loopback in the same
# run, each with WORKERS workers (nginx's worker processes, lighttpd's
# server.max-worker, Brimfell's "workers" setting; by default as many as the
# cores the servers run on), all three serving the same folder: a 1 KiB file
# at 1, 16 and 256 connections, the not-found page at 16, the generated
# listing of a folder of 1,000 entries at 16, a 64 MiB file over 4 streams
# and over one, 5,000 clients each streaming the 64 MiB file at once through
# a small receive buffer (bench/slow_clients: aggregate GB/s and the cores the
# server keeps busy), the CPU each server spends per 1 KiB request at 16
# connections, and its memory under that load. Every case runs once per
# client mode: close (every request says "Connection: close") and keep-alive
# (HTTP/1.1 persistent connections, wrk's own way). Each case runs ROUNDS
# times, the servers in turn; the medians are printed with the ratio
# Brimfell / best peer (for costs, best peer / Brimfell, so that at or above
# 1.00 Brimfell is ahead on every line), and beside it the lowest and highest
# ratio of a single round: how far one round can stray. A 1-connection or
# one-stream line whose rounds reach both sides of 1.00 is marked "tie".
#
#   sh bench/serve.sh              (after a Release build in build/)
#   TWO_CORES=1 sh bench/serve.sh  (every server on the same two cores, wrk on the others)
#   DURATION=10 ROUNDS=5 CASES="small cpu" CLIENTS=keepalive WORKERS=1 sh bench/serve.sh
#   BENCH_SMOKE=1 sh bench/serve.sh  (a few seconds: one round of 1 s per case, 1 KiB at
#                                    16 connections, 4 MiB over 4 streams, 200 slow clients)
# CASES picks among: small (1 KiB at 1, 16, 256), notfound, listing (1,000
# entries), large (64 MiB), slow (SLOW_CLIENTS streams, 5,000 by default), cpu
# (CPU per request and memory, 1 KiB at 16), log (Brimfell with its access log
# to a file against Brimfell without, 1 KiB at 1 and 16), bind (Brimfell's
# dual-stack listener taking IPv4 clients against an IPv4 listener, --bind
# 0.0.0.0, 1 KiB at 1 and 16). For log and bind the ratio is the second
# Brimfell's figure over the first's: at 1.00, no cost; they run with close
# clients only. CLIENTS=close|keepalive|both (both by default).
# The script raises its open-file limit (ulimit -n) to the hard limit, for
# the slow clients and the servers' sockets.
set -eu
if [ "${BENCH_SMOKE:-0}" = 1 ]; then
  : "${DURATION:=1}" "${ROUNDS:=1}" "${SMALL_CONNECTIONS:=16}" "${LARGE_STREAMS:=4}" "${LARGE_MIB:=4}"
  : "${SLOW_CLIENTS:=200}" "${CASES:=small large slow}"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/loopback_brimfell.sh"
. "$here/bench/loopback_nginx.sh"
binary=${BRIMFELL_BINARY:-$here/build/brimfell}
duration=${DURATION:-5}
rounds=${ROUNDS:-3}
cases=${CASES:-small notfound listing large slow cpu log bind}
two_cores=${TWO_CORES:-0}
case ${CLIENTS:-both} in
  both) client_modes="close keepalive" ;;
  close|keepalive) client_modes=$CLIENTS ;;
  *) echo "CLIENTS is close, keepalive or both, not $CLIENTS" >&2; exit 2 ;;
esac
slow_clients_binary=${BRIMFELL_SLOW_CLIENTS:-$(dirname "$binary")/bench/slow_clients}
nginx_port=8080     # Brimfell has port 80; the peers take others.
lighttpd_port=8081
brimfell_log_port=8082  # Brimfell with its access log on (case log).
brimfell_v4_port=8083   # Brimfell on an IPv4 listener alone (case bind).
wrk_max_threads=4   # One wrk thread per connection up to this; more only adds contention.
small_connections=${SMALL_CONNECTIONS:-1 16 256}
large_streams=${LARGE_STREAMS:-4 1}
large_mib=${LARGE_MIB:-64}
slow_clients=${SLOW_CLIENTS:-5000}
slow_threads=${SLOW_THREADS:-8}  # The slow clients' epoll loops: fewer held the peers back.
listing_entries=1000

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
  [ -x "$slow_clients_binary" ] || { echo "no $slow_clients_binary: build bench/ with the program" >&2; exit 2; }
  for tool in wrk nginx lighttpd curl unshare ip taskset python3; do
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
# Every slow client is a socket here and one in the server: the soft limit
# (often 1024) goes up to the hard one.
ulimit -n "$(ulimit -Hn)"
fd_limit=$(ulimit -n)
server_on=""
wrk_on=""
if [ "$two_cores" = 1 ]; then
  server_cores=$(allowed_cpus | head -2 | paste -sd, -)
  wrk_cores=$(allowed_cpus | tail -n +3 | paste -sd, -)
  server_on="taskset -c $server_cores"
  wrk_on="taskset -c $wrk_cores"
  workers=${WORKERS:-2}
else
  workers=${WORKERS:-$(allowed_cpus | wc -l)}
fi
# Room for every slow client in one worker, since a peer's workers need not
# share them out evenly.
server_connections=$((slow_clients + 1024))

work=$(mktemp -d)
brimfell=""; nginx=""; lighttpd=""; brimfell_log=""; brimfell_v4=""
trap 'kill $brimfell $nginx $lighttpd $brimfell_log $brimfell_v4 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/lighttpd"
head -c 1024 /dev/urandom > "$work/www/1k.bin"
head -c $((large_mib * 1048576)) /dev/urandom > "$work/www/large.bin"
chmod -R a+rX "$work"
case " $cases " in *" listing "*)
  . "$here/bench/listing_folder.sh"
  make_listing_folder "$work/www/listing" $listing_entries ;;
esac
# WORKERS processes (max-worker; one without it), sendfile for files, no
# access log, as nginx; listings of folders.
cat > "$work/lighttpd/lighttpd.conf" <<LIGHTTPD
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $lighttpd_port
server.errorlog = "$work/lighttpd/error.log"
server.network-backend = "sendfile"
server.max-fds = $((server_connections * 2))
server.max-connections = $server_connections
server.modules += ("mod_dirlisting")
dir-listing.activate = "enable"
$([ "$workers" -gt 1 ] && echo "server.max-worker = $workers")
LIGHTTPD

brimfell_settings=$(printf '"workers"=dword:%08x' "$workers")
start_loopback_brimfell "$binary" "$work" "$work/www" /1k.bin "$server_on" "" 80 "$brimfell_settings"
main_brimfell=$brimfell
# The two other Brimfells, each with its own settings and runtime folder (one
# instance per runtime folder) in $work/NAME, started only for their cases:
# second_brimfell NAME PORT OPTIONS.
second_brimfell() {
  mkdir -p "$work/$1"
  start_loopback_brimfell "$binary" "$work/$1" "$work/www" /1k.bin "$server_on" "--port $2 $3" "$2" "$brimfell_settings"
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
start_loopback_nginx "$work" "$work/www" /1k.bin "location /listing/ { autoindex on; }" "$server_on" "$workers" \
  "$server_connections"
# A session of its own: lighttpd's supervisor stops its workers with a
# signal to its whole process group, which would otherwise be this script's.
$server_on setsid lighttpd -D -f "$work/lighttpd/lighttpd.conf" 2> "$work/lighttpd/stderr" &
lighttpd=$!
i=0
until curl -s -o /dev/null http://127.0.0.1:$lighttpd_port/1k.bin; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "lighttpd did not start" >&2; cat "$work/lighttpd/"*.log "$work/lighttpd/stderr" >&2; exit 1; }
  sleep 0.1
done
# The same bytes from all three, or the comparison means nothing.
for port in 80 $nginx_port $lighttpd_port; do
  curl -s "http://127.0.0.1:$port/1k.bin" | cmp -s - "$work/www/1k.bin" || { echo "port $port does not serve the file" >&2; exit 1; }
  case " $cases " in *" listing "*)
    links=$(curl -s "http://127.0.0.1:$port/listing/" | grep -c '<a href=')
    [ "$links" -ge $listing_entries ] || { echo "port $port lists $links entries of $listing_entries" >&2; exit 1; } ;;
  esac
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
# A server's processes: the one started and its children (nginx's and
# lighttpd's workers under their master).
processes_of() {
  echo "$1"
  for stat in /proc/[0-9]*/stat; do
    awk -v parent="$1" '{ line = $0; sub(/^.*\) /, "", line); split(line, f, " "); if (f[2] == parent) print $1 }' \
      "$stat" 2>/dev/null || true
  done
}
# Workers start a moment after their master answers.
[ "$workers" = 1 ] || sleep 1
for name in $names logged ipv4; do
  [ -z "$(pid_of $name)" ] || eval "processes_$name=\$(processes_of \$(pid_of $name) | paste -sd' ' -)"
done
ticks_per_second=$(getconf CLK_TCK)
# utime + stime of a server's processes with all their threads, in clock ticks.
cpu_ticks() {
  eval "set -- \$processes_$1"
  for pid in "$@"; do cat "/proc/$pid/stat"; done | awk '{ sub(/^.*\) /, ""); sum += $12 + $13 } END { print sum }'
}
# A figure of /proc/PID/status (kB) summed over a server's processes.
status_kb() {
  key=$2
  eval "set -- \$processes_$1"
  for pid in "$@"; do awk -v k="$key:" '$1 == k { print $2 }' "/proc/$pid/status"; done | awk '{ sum += $1 } END { print sum }'
}
# The server's proportional share of resident memory (kB), summed over its
# processes: pages its processes share count once.
pss_kb() {
  eval "set -- \$processes_$1"
  for pid in "$@"; do awk '$1 == "Pss:" { print $2 }' "/proc/$pid/smaps_rollup"; done | awk '{ sum += $1 } END { print sum }'
}

# One run of server $1 on path $2 with $3 connections, clients of mode
# $client_mode; by wrk, or with $3 = "slow" by bench/slow_clients (its
# $slow_clients streams of $2). Sets rps, bytes (per second), requests,
# errors, cpu (clock ticks the server spent), seconds (the run's wall time,
# for the cores kept busy) and rss (kB of Pss mid-run).
measure() {
  # Resident memory half-way through the run, the load at its height.
  (sleep "$(echo "$duration" | awk '{ print $1 / 2 }')"; pss_kb "$1" > "$work/rss") &
  sampler=$!
  if [ "$3" = slow ]; then
    eval "set -- \"\$1\" \"\$2\" \"\$3\" \$processes_$1"
    server=$1; path=$2; shift 3
    # The servers' CPU is read by the client itself, over its measured window.
    $wrk_on "$slow_clients_binary" "$(port_of "$server")" "$path" "$slow_clients" $((large_mib * 1048576)) "$duration" \
      "$slow_threads" "$client_mode" "$@" > "$work/slow.out" 2> "$work/slow.err"
    wait $sampler
    set -- $(cat "$work/slow.out")
    # bytes B seconds S bodies N faults F reconnects R ticks T clients C
    seconds=$4; cpu=${12}; requests=$6
    bytes=$(echo "$2 $4" | awk '{ printf "%.0f", $1 / $2 }')
    rps=0
    errors=""
    [ "$8" = 0 ] || errors="$8 faults ($(head -1 "$work/slow.err"))"
    [ "${14}" = "$slow_clients" ] || errors="$errors; only ${14} clients connected"
  else
    threads=$(($3 < wrk_max_threads ? $3 : wrk_max_threads))
    before=$(cpu_ticks "$1")
    started=$(date +%s%N)
    if [ "$client_mode" = close ]; then
      $wrk_on wrk -t "$threads" -c "$3" -d "${duration}s" -H "Connection: close" "http://127.0.0.1:$(port_of "$1")$2" \
        > "$work/wrk.out" 2>&1
    else
      $wrk_on wrk -t "$threads" -c "$3" -d "${duration}s" "http://127.0.0.1:$(port_of "$1")$2" > "$work/wrk.out" 2>&1
    fi
    wait $sampler
    cpu=$(($(cpu_ticks "$1") - before))
    seconds=$(echo "$started $(date +%s%N)" | awk '{ print ($2 - $1) / 1e9 }')
    rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
    requests=$(awk '/requests in/ {print $1}' "$work/wrk.out")
    bytes=$(awk '/^Transfer\/sec:/ {v=$2; u=substr(v, length(v)-1); n=v+0;
                  if (u=="GB") n*=1024*1024*1024; else if (u=="MB") n*=1024*1024; else if (u=="KB") n*=1024; print n}' "$work/wrk.out")
    errors=$(awk '/Socket errors|Non-2xx/ {sub(/^ */, ""); print}' "$work/wrk.out" | tr '\n' ' ')
  fi
  rss=$(cat "$work/rss")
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
    # Each round another server goes first (a pair: first and second swap),
    # so that none always runs on the warmer (or the more disturbed) part.
    order=$(echo "$names" | awk -v r=$r '{ for (i = 0; i < NF; i++) printf "%s ", $((i + r) % NF + 1) }')
    for name in $order; do
      measure "$name" "$path" "$connections"
      case $figure in
        rps) value=$rps ;;
        mbps) value=$(echo "$bytes" | awk '{ printf "%.0f", $1 / 1000000 }') ;;
        gbps) value=$(echo "$bytes $cpu $ticks_per_second $seconds" |
                        awk '{ printf "%.2f:%.2f", $1 / 1e9, $2 / $3 / $4 }') ;;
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

# Prints one line: the case (with the client mode), the three medians,
# Brimfell against the best peer, and the spread of that ratio over the
# rounds; $1 as for ratio_of. With $4 = tie (a 1-connection or one-stream
# case), a spread that reaches both sides of 1.00 is marked "tie": one
# client's figure moves more between rounds than the servers differ.
report() {
  better=$1; label=$2; unit=$3; tie_rule=${4:-}
  ratio=$(ratio_of "$better" "$m_Brimfell" "$m_nginx" "$m_lighttpd")
  spread=$(round_spread "$better")
  verdict=""
  if [ "$tie_rule" = tie ]; then
    verdict=$(echo "$spread" | awk -F'–' '$1 <= 1 && $2 >= 1 { printf "tie" }')
  fi
  printf '%-46s %12s %12s %12s %7s %11s %-4s %s\n' "$label$mode_label" "$m_Brimfell" "$m_nginx" "$m_lighttpd" "$ratio" \
    "$spread" "$verdict" "$unit"
  [ -z "$notes" ] || printf '%s' "$notes"
}

# Two Brimfells side by side ($1 the reference, $2 the other; names as
# port_of knows them) on 1 KiB at 1 and 16 connections: requests a second
# and CPU per request, each with the ratio $2 / $1 (for CPU, $1 / $2) and the
# lowest and highest ratio of a single round.
report_pair() {
  first=$1; second=$2; label=$3
  saved_names=$names; names="$first $second"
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
      printf '%-46s %12s %12s %12s %7s %11s %-4s %s\n' "$label, $connections conn.$mode_label" "$ma" "$mb" "" "$ratio" \
        "$spread" "" "$what ($first, $second)"
    done
    [ -z "$notes" ] || printf '%s' "$notes"
  done
  names=$saved_names
}

if [ "$two_cores" = 1 ]; then
  echo "every server on cores $server_cores, wrk on $wrk_cores"
else
  echo "all $(allowed_cpus | wc -l) cores shared by servers and wrk"
fi
echo "workers: $workers for each server (nginx worker_processes, lighttpd server.max-worker, Brimfell \"workers\")"
echo "clients: $client_modes (close: every request says Connection: close; keepalive: HTTP/1.1 persistent)"
echo "open-file limit raised to $fd_limit; slow = $slow_clients clients on $slow_threads threads, 16 KiB receive buffers (doubled by the kernel)"
echo "median of $rounds rounds of ${duration} s each; ratio = Brimfell / best peer (costs: best peer / Brimfell)"
echo "rounds = the lowest and highest ratio of a single round, Brimfell against that round's best peer"
echo "tie = a 1-connection or one-stream case whose rounds reach both sides of 1.00"
echo "memory = Pss summed over a server's processes; peak = VmHWM summed (shared pages count in each)"
echo "wrk's socket errors and non-2xx counts, and the slow clients' faults, where there are any, follow their case"
printf '%-46s %12s %12s %12s %7s %11s\n' "case" "Brimfell" "nginx" "lighttpd" "ratio" "rounds"
# A figure's field $2 (as compare leaves them, "a:b:c") of each server's
# rounds: its median into m_NAME.
median_field() {
  for name in $names; do
    eval "set -- \$all_$name"
    eval "m_$name=\$(median \$(printf '%s\n' \"\$@\" | cut -d: -f$field))"
  done
}
for case in $cases; do
  case $case in log|bind) modes=close ;; *) modes=$client_modes ;; esac
  for client_mode in $modes; do
    if [ "$client_mode" = close ]; then mode_label=", close"; else mode_label=", keep-alive"; fi
    case $case in
      small)
        for connections in $small_connections; do
          compare rps /1k.bin $connections
          report more "1 KiB, $connections connection$([ $connections = 1 ] || echo s)" "req/s" \
            "$([ $connections = 1 ] && echo tie)"
        done ;;
      notfound)
        compare rps /no-such-file.bin 16
        report more "not-found page, 16 connections" "req/s" ;;
      listing)
        compare rps /listing/ 16
        report more "listing of $listing_entries entries, 16 conn." "req/s" ;;
      large)
        for streams in $large_streams; do
          compare mbps /large.bin "$streams"
          report more "$large_mib MiB, $([ "$streams" = 1 ] && echo "one stream" || echo "$streams streams")" "MB/s" \
            "$([ "$streams" = 1 ] && echo tie)"
        done ;;
      slow)
        compare gbps /large.bin slow
        saved_notes=$notes; notes=""
        field=1 median_field
        report more "$slow_clients slow clients of $large_mib MiB" "GB/s, all streams"
        field=2 median_field
        printf '%-46s %12s %12s %12s %7s %11s %-4s %s\n' "  cores busy" "$m_Brimfell" "$m_nginx" "$m_lighttpd" "–" "–" "" \
          "cores (utime+stime / s)"
        [ -z "$saved_notes" ] || printf '%s' "$saved_notes" ;;
      cpu)
        compare cpu /1k.bin 16
        saved_notes=$notes; notes=""
        # Rounds ordered by CPU per request; cores and memory come from the median round.
        field=1 median_field
        report less "CPU per 1 KiB request, 16 conn." "µs (utime+stime / requests)"
        field=2 median_field
        printf '%-46s %12s %12s %12s %7s %11s %-4s %s\n' "  cores busy" "$m_Brimfell" "$m_nginx" "$m_lighttpd" "–" "–" "" "cores"
        field=3 median_field
        report none "  memory under load" "kB Pss, mid-run"
        for name in $names; do eval "m_$name=\$(status_kb $name VmHWM)"; done
        report none "  peak resident memory" "kB VmHWM, whole run so far"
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
done
