# Waiting on a condition and noting a failure, for the checks that run the
# real program; sourced after they set $out (their output folder).

# Polls COMMAND until it succeeds; SECONDS (default 10) at most.
wait_until() {
  tries=$(( ${2:-10} * 10 ))
  i=0
  until eval "$1" >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -gt $tries ] && return 1
    sleep 0.1
  done
}

fail() { echo "$1" >> "$out/failure"; }
