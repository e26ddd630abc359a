#!/bin/sh
# Runs the real program in a network namespace of its own, so that it binds
# the real port 80 without clashing with anything; called by end_to_end_test
# as: unshare -rn sh serve_scenarios.sh SCENARIO BINARY OUTPUT_FOLDER [OPTION...]
set -u
scenario=$1
binary=$2
out=$3
shift 3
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

# Starts the program and waits until it serves; its id goes to $pid.
start() {
  "$binary" 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Brimfell correctement initialis"
}

# A headless browser with a fresh profile, dumping the page's DOM once it has
# loaded. Its sandbox cannot run as root (here, root of the namespace).
browse() {
  sandbox=""
  [ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
  chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$(mktemp -d "$out/profile.XXXXXX")" $sandbox \
    --dump-dom "$1" 2>> "$out/browser_stderr"
}

# The program with the given options; each line of $out/urls fetched in
# turn, its whole answer (head and body) into $out/fetch_N (empty when
# refused).
fetch_all() {
  # Emptied here, not by the child's redirection: a test that runs several
  # scenarios in one folder must not find the last run's lines.
  : > "$out/stderr"
  "$binary" "$@" > "$out/stdout" 2>> "$out/stderr" &
  pid=$!
  # Serving, or serving with the folder's trouble in place of that status.
  wait_for "$out/stderr" "Brimfell correctement initialis\|^Dossier \|^Aucun dossier"
  n=0
  while read -r url; do
    n=$((n + 1))
    curl -s -g -i --max-time 5 "$url" > "$out/fetch_$n"
  done < "$out/urls"
  stop $pid "$out/exit"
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
  # The HTTP client's library, which only a mirror run loads.
  grep -c 'libcurl' "/proc/$pid/maps" > "$out/curl_mappings"
  # The serving threads, one per core this process may use.
  cat /proc/$pid/task/*/comm | grep -c '^brimfell-serve$' > "$out/serving_threads"
  stop $pid "$out/exit"
  ;;
port-taken)
  # The holder is another user's instance: a runtime folder of its own.
  mkdir -m 700 "$out/other_user"
  XDG_RUNTIME_DIR="$out/other_user" "$binary" 2> "$out/first_stderr" &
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
port-denied)
  # Without the capability a bind below 1024 is refused, also to root.
  setpriv --inh-caps=-net_bind_service --bounding-set=-net_bind_service "$binary" 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Impossible de mettre le socket"
  sleep 1.2  # A dozen retries.
  stop $pid "$out/exit"
  ;;
stored-port)
  "$binary" 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Brimfell correctement initialis"
  curl -s -o "$out/listing" "http://127.0.0.1:8080/"
  curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1/" > "$out/missing_code"
  stop $pid "$out/exit"
  ;;
resume)
  start
  url="http://127.0.0.1/some%20dir/file.bin"
  # A download cut after 30000 bytes, as a dropped link leaves it.
  curl -s "$url" | head -c 30000 > "$out/partial"
  curl -s -C - -D "$out/resume_headers" -o "$out/partial" "$url"
  stop $pid "$out/exit"
  ;;
mirror-twice)
  start
  mkdir "$out/copy"
  for run in first second; do
    "$binary" --mirror http://127.0.0.1 --folder "$out/copy" > "$out/${run}_run" 2> "$out/${run}_errors"
    echo $? > "$out/${run}_exit"
  done
  stop $pid "$out/exit"
  ;;
browser)
  # Without a browser the check would see an empty page and say only that.
  command -v chromium > /dev/null || { echo "chromium is missing: sh deps.sh test" >> "$out/browser_stderr"; exit 2; }
  start
  browse "http://127.0.0.1/start.html" > "$out/start_dom"
  # The links of the folder's listing as the browser resolved them.
  for link in $(sed -n 's/.*<p id="links">\([^<]*\)<.*/\1/p' "$out/start_dom"); do
    name=$(basename "$link")
    echo "$link" >> "$out/links"
    browse "$link" > "$out/dom_$name"
  done
  stop $pid "$out/exit"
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
fetch)
  fetch_all "$@"
  ;;
log-rotation)
  # As logrotate does: the log moved aside, then SIGHUP; the program goes on.
  : > "$out/stderr"
  "$binary" --access-log "$out/access.log" 2>> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Brimfell correctement initialis"
  curl -s -o /dev/null "http://127.0.0.1/some%20dir/file.bin"
  wait_for "$out/access.log" "file.bin"
  mv "$out/access.log" "$out/access.log.1"
  kill -HUP $pid
  sleep 0.2
  curl -s -o /dev/null -A "after/1" "http://[::1]/missing.txt"
  wait_for "$out/access.log" "missing"
  stop $pid "$out/exit"
  ;;
fetch-without-ipv6)
  # A host whose IPv6 is turned off: the namespace's own setting.
  echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6
  echo 1 > /proc/sys/net/ipv6/conf/lo/disable_ipv6
  fetch_all "$@"
  ;;
noserver)
  "$binary" -noserver 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Serveur HTTP d"
  curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1/" > "$out/missing_code"
  stop $pid "$out/exit"
  ;;
display-gone)
  # A display that nobody answers: no socket of that number on the disk, and
  # this namespace's abstract sockets are its own. The platform is left to
  # the program, as a user's session leaves it.
  n=4711
  while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo ":$n" > "$out/display"
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=":$n" "$binary" 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Brimfell correctement initialis"
  curl -s -o "$out/body" "http://127.0.0.1/some%20dir/file.bin"
  stop $pid "$out/exit"
  ;;
esac
