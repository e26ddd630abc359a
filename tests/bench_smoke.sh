#!/bin/sh
# One benchmark's smoke run (BENCH_SMOKE=1: a few seconds, one short round
# per case), so that no benchmark rots unseen: it must exit 0, print its
# figures, and leave nothing in its temporary folder. Exit 77 (a benchmark
# that cannot measure on this machine, and says why) counts as skipped.
# Usage: bench_smoke.sh SCRIPT BUILD_DIR
set -u
script=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/tmp" "$scratch/runtime"
shell=sh
head -n 1 "$script" | grep -q bash && shell=bash
status=0
BENCH_SMOKE=1 TMPDIR=$scratch/tmp XDG_RUNTIME_DIR=$scratch/runtime BRIMFELL_BINARY=$build/brimfell \
  BRIMFELL_DOWNLOAD_BENCH=$build/bench/download_bench $shell "$script" >"$scratch/out" 2>"$scratch/err" </dev/null ||
  status=$?
cat "$scratch/out"
[ "$status" -eq 77 ] && { cat "$scratch/err"; exit 77; }
fail() { cat "$scratch/err" >&2; echo "FAIL: $(basename "$script"): $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "exit code $status"
grep -q '[0-9]' "$scratch/out" || fail "no figures printed"
left=$(ls -A "$scratch/tmp")
[ -z "$left" ] || fail "left in its temporary folder: $left"
echo "$(basename "$script"): smoke run done"
