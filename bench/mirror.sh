#!/bin/sh
# A whole mirror run (`brimfell --mirror`: catalogue, archives, file lists,
# files) against `wget -N -r -np` of the same tree in the same run, both from
# nginx on loopback (autoindex on, so wget finds the files by its listings):
# APPS applications of FILES files of SIZE bytes each into an empty folder,
# then again with nothing changed. Prints the median times of the rounds, the
# ratios Brimfell / wget with the lowest and highest of the rounds' own
# ratios, and the body bytes nginx sent each tool in each pass (its access
# log's $body_bytes_sent): a second run that asks with If-Modified-Since
# receives none.
#
#   sh bench/mirror.sh                       (after building brimfell)
#   ROUNDS=5 APPS=20 FILES=100 SIZE=10240 sh bench/mirror.sh
#   BRIMFELL=/path/to/brimfell sh bench/mirror.sh
#   BENCH_SMOKE=1 sh bench/mirror.sh         (a few seconds: 2 x 10 files, one round)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/loopback_nginx.sh"
brimfell=${BRIMFELL:-${BRIMFELL_BINARY:-$here/build/brimfell}}
apps=${APPS:-20}
files=${FILES:-100}
size=${SIZE:-10240}
rounds=${ROUNDS:-5}
warmup=1
if [ "${BENCH_SMOKE:-0}" = 1 ]; then
  apps=${APPS:-2} files=${FILES:-10} rounds=1 warmup=0
fi

[ -x "$brimfell" ] || { echo "build brimfell first (cmake --build build)" >&2; exit 2; }
prepare_download_bench
mkdir -p "$work/site/lodestan"

# The site: the catalogue, and per application its files of random bytes and
# the archive whose first member lists them, everything dated a day ago.
python3 - "$work/site/lodestan" "$apps" "$files" "$size" <<'PY'
import os, sys, zipfile
root, apps, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
catalogue = ["[applications]"] + ["%d=app%02d" % (a, a) for a in range(1, apps + 1)]
for a in range(1, apps + 1):
    name = "app%02d" % a
    catalogue += ["[%s]" % name, "description=Application %d" % a, "path=%s" % name]
    folder = os.path.join(root, name)
    os.makedirs(folder)
    listing = ["[files]"] + ["%d=f%03d" % (f, f) for f in range(1, files + 1)]
    for f in range(1, files + 1):
        packed = "f%03d.bin" % f
        with open(os.path.join(folder, packed), "wb") as out:
            out.write(os.urandom(size))
        listing += ["[f%03d]" % f, "name=File %d" % f, "description=%d bytes" % size, "packed name=%s" % packed]
    with zipfile.ZipFile(os.path.join(folder, "lodestan_tsl.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("lodestan.lst", "\r\n".join(listing) + "\r\n")
with open(os.path.join(root, "lodestan.tsl"), "w") as out:
    out.write("\r\n".join(catalogue) + "\r\n")
PY
find "$work/site" -type f -exec touch -d "1 day ago" {} +
find "$work/site" -type f -exec cat {} + > /dev/null  # In the page cache before anyone is timed.
expected=$((apps * files))

log="$work/access.log"
start_loopback_nginx "$work" "$work/site" "/lodestan/lodestan.tsl" "autoindex on; access_log $log combined;"

count() { find "$1" -name 'f*.bin' | wc -l; }
# Body bytes nginx has logged since the log was last emptied (combined
# format: the status is field 9, the body's bytes field 10).
sent() { awk '{ sum += $10 } END { printf "%d", sum }' "$log"; }

# One round: both tools into empty folders, then both again over their copies.
round() {
  rm -rf "$work/wget" "$work/brimfell" "$work/tmp"
  mkdir "$work/wget" "$work/brimfell" "$work/tmp"
  for pass in 1 2; do
    : > "$log"
    start=$(now)
    (cd "$work/wget" && wget -N -r -np -nH -q "http://127.0.0.1:$port/lodestan/" || true)
    eval "wget$pass=\"\$wget$pass $(elapsed "$start" "$(now)")\""
    eval "wgetbytes$pass=\"\$wgetbytes$pass $(sent)\""
    : > "$log"
    start=$(now)
    TMPDIR="$work/tmp" "$brimfell" --mirror "http://127.0.0.1:$port/lodestan" --folder "$work/brimfell" \
      > "$work/brimfell.out" 2> "$work/brimfell.err" || { echo "brimfell failed" >&2; cat "$work/brimfell.err" >&2; exit 1; }
    eval "brimfell$pass=\"\$brimfell$pass $(elapsed "$start" "$(now)")\""
    eval "brimfellbytes$pass=\"\$brimfellbytes$pass $(sent)\""
    # The run's last lines: "Terminé" in the Progression field, then the summary.
    grep -qx "Progression: Terminé" "$work/brimfell.out" || { echo "brimfell did not finish" >&2; exit 1; }
    tail -n 1 "$work/brimfell.out" | grep -q "^Bilan: .* 0 erreurs$" ||
      { echo "brimfell ended with: $(tail -n 1 "$work/brimfell.out")" >&2; exit 1; }
  done
  [ "$(count "$work/wget")" -eq "$expected" ] || { echo "wget left $(count "$work/wget") files" >&2; exit 1; }
  [ "$(count "$work/brimfell")" -eq "$expected" ] || { echo "Brimfell left $(count "$work/brimfell") files" >&2; exit 1; }
  [ -s "$work/brimfell.err" ] && { echo "Brimfell complained:" >&2; cat "$work/brimfell.err" >&2; exit 1; }
  [ -z "$(ls -A "$work/tmp")" ] || { echo "Brimfell left temporary files" >&2; exit 1; }
  diff -r "$work/site/lodestan" "$work/brimfell" > /dev/null || { echo "Brimfell's tree differs from the site" >&2; exit 1; }
}

reset() { wget1="" wget2="" brimfell1="" brimfell2="" wgetbytes1="" wgetbytes2="" brimfellbytes1="" brimfellbytes2=""; }
reset
[ "$warmup" = 1 ] && { round; reset; }  # Warm-up, not counted.
r=0
while [ $r -lt "$rounds" ]; do round; r=$((r + 1)); done

# The lowest and highest of the rounds' own ratios Brimfell / wget.
spread() {
  i=1
  while [ $i -le "$rounds" ]; do
    echo "$(echo "$2" | cut -d' ' -f$((i + 1))) $(echo "$1" | cut -d' ' -f$((i + 1)))" | awk '{ printf "%.3f\n", $1 / $2 }'
    i=$((i + 1))
  done | sort -g | awk 'NR == 1 { lowest = $1 } { highest = $1 } END { printf "%s-%s", lowest, highest }'
}
report() {
  w=$(echo "$2" | median); b=$(echo "$3" | median)
  wb=$(echo "$4" | median); bb=$(echo "$5" | median)
  printf '%-26s %8.3f s %8.3f s %7.3f %13s %7s %12d %14d\n' "$1" "$w" "$b" "$(echo "$b $w" | awk '{print $1 / $2}')" \
    "$(spread "$2" "$3")" "$6" "$wb" "$bb"
}
echo "$apps applications x $files files of $size bytes from nginx on loopback, median of $rounds rounds"
printf '%-26s %10s %10s %7s %13s %7s %12s %14s\n' "" "wget -N -r" "Brimfell" "ratio" "spread" "target" "wget bytes" \
  "Brimfell bytes"
report "first run, empty folder" "$wget1" "$brimfell1" "$wgetbytes1" "$brimfellbytes1" "<= 0.50"
report "second run, nothing new" "$wget2" "$brimfell2" "$wgetbytes2" "$brimfellbytes2" "<= 0.10"
