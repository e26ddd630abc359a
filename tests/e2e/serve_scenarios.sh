#!/bin/sh
# Runs the real program in a network namespace of its own, so that it binds
# the real port 80 without clashing with anything; called by end_to_end_test
# as: unshare -rn sh serve_scenarios.sh SCENARIO BINARY OUTPUT_FOLDER
set -u
scenario=$1
binary=$2
out=$3
ip link set lo up

# Waits until FILE holds TEXT; 10 s at most.
wait_for() {
  i=0
  while ! grep -q "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 200 ] && return 1
    sleep 0.05
  done
}

stop() {
  kill -TERM "$1"
  wait "$1"
  echo $? > "$2"
}

case "$scenario" in
serve)
  "$binary" 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Brimfell correctement initialis"
  curl -s -D "$out/headers" -o "$out/body" "http://127.0.0.1/some%20dir/file.bin"
  curl -s -o "$out/missing" -w '%{http_code}' "http://127.0.0.1/missing.txt" > "$out/missing_code"
  stop $pid "$out/exit"
  ;;
port-taken)
  "$binary" 2> "$out/first_stderr" &
  first=$!
  wait_for "$out/first_stderr" "Brimfell correctement initialis"
  "$binary" 2> "$out/stderr" &
  second=$!
  wait_for "$out/stderr" "Impossible de mettre le socket"
  stop $first "$out/first_exit"
  wait_for "$out/stderr" "Brimfell correctement initialis"
  curl -s -o "$out/body" "http://127.0.0.1/some%20dir/file.bin"
  stop $second "$out/exit"
  ;;
descriptor-flood)
  # 256 descriptors, soft and hard, for the server alone; 300 idle
  # connections from outside that limit use them up.
  (ulimit -n 256 && exec "$binary") 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Brimfell correctement initialis"
  perl -MIO::Socket::INET -e '
    my @idle;
    for (1 .. 300) { push @idle, IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => 80) or die "connect: $!" }
    open my $f, ">", $ARGV[0] or die; print $f scalar(@idle), "\n"; close $f;
    sleep $ARGV[1];' "$out/flood_open" 4 &
  flood=$!
  wait_for "$out/flood_open" "300"
  sleep 0.5
  # utime + stime in clock ticks, over a window of the flood.
  ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
  before=$(ticks); started=$(date +%s%N)
  sleep 2
  after=$(ticks); ended=$(date +%s%N)
  echo "$((after - before)) $(getconf CLK_TCK) $(((ended - started) / 1000000))" > "$out/flood_cpu"
  wait $flood
  curl -s --retry 5 --retry-delay 1 --retry-connrefused --max-time 10 -o "$out/body" "http://127.0.0.1/some%20dir/file.bin"
  stop $pid "$out/exit"
  ;;
noserver)
  "$binary" -noserver 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Serveur HTTP d"
  curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1/" > "$out/missing_code"
  stop $pid "$out/exit"
  ;;
esac
