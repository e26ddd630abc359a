#!/bin/bash
# Fails on an include that climbs the layers: each code folder may include
# only itself and the folders listed for it below (the table in
# docs/architecture.md), and only platform/ and the layers above the engine
# may include Qt. Run by ctest; also by hand: bash tests/layering.sh
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform]=""
  [toolkit]="platform"
  [config]="platform"
  [server]="platform config"
  [archive]="platform"
  [mirror]="platform config archive"
  [shell]="platform toolkit config server archive mirror"
  [app]="platform toolkit config server archive mirror shell"
)
# Qt headers: the toolkit and above use Widgets; platform only QtCore; the
# engine, the mirror, the archive reader and the settings use none.
declare -A qt=([platform]=core [toolkit]=any [shell]=any [app]=any)

failures=0
for layer in "${!allowed[@]}"; do
  for file in "$layer"/*.h "$layer"/*.cpp; do
    [[ -e $file ]] || continue
    while IFS= read -r line; do
      if [[ $line =~ ^#include\ \"([a-z_]+)/ ]]; then
        target=${BASH_REMATCH[1]}
        [[ $target == "$layer" ]] && continue
        if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
          echo "$file: $line (climbs from $layer into $target)"
          failures=$((failures + 1))
        fi
      elif [[ $line =~ ^#include\ \<(Q[A-Za-z]*)\> ]]; then
        header=${BASH_REMATCH[1]}
        case ${qt[$layer]:-none} in
          any) ;;
          core) [[ $header =~ ^(QCoreApplication|QSocketNotifier|QObject|QTimer|QString|QByteArray|QThread)$ ]] ||
                  { echo "$file: $line (only QtCore in $layer)"; failures=$((failures + 1)); } ;;
          none) echo "$file: $line (no Qt in $layer)"; failures=$((failures + 1)) ;;
        esac
      fi
    done < <(grep -E '^#include' "$file")
  done
done
if ((failures > 0)); then
  echo "$failures include(s) climb the layers"
  exit 1
fi
echo "layers: no include climbs"
