# Waiting on a condition and noting a failure, for the checks that run the
# real program; sourced after they set $out (their output folder).

# Polls COMMAND until it succeeds; SECONDS at most. The default is only a
# guard against a hang, far above what a loaded machine (a parallel ctest,
# the sanitizer build) takes: a check that passes never waits for it, and a
# wait that is meant to run out names its own.
wait_until() {
  tries=$(( ${2:-60} * 10 ))
  i=0
  until eval "$1" >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -gt $tries ] && return 1
    sleep 0.1
  done
}

fail() { echo "$1" >> "$out/failure"; }
