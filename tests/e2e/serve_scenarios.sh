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
noserver)
  "$binary" -noserver 2> "$out/stderr" &
  pid=$!
  wait_for "$out/stderr" "Serveur HTTP d"
  curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1/" > "$out/missing_code"
  stop $pid "$out/exit"
  ;;
esac
