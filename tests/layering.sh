#!/bin/bash
# Fails on an include that climbs the layers: each code folder may include
# only itself and the folders listed for it below (the table in
# docs/architecture.md), and only platform/ and the layers above the engine
# may include Qt. The server is three rooms, the engine over the generated
# pages over the HTTP grammar; the grammar and the pages touch no socket, no
# notifier, no thread and no part of the engine. Run by ctest; also by hand:
# bash tests/layering.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# A folder named here may include what is listed for it; "server" stands for
# every room of the server.
declare -A allowed=(
  [platform]=""
  [toolkit]="platform"
  [config]="platform"
  [server/http]="platform"
  [server/pages]="platform config server/http"
  [server/engine]="platform config server/http server/pages"
  [archive]="platform"
  [mirror]="platform config archive"
  [shell]="platform toolkit config server archive mirror"
  [app]="platform toolkit config server archive mirror shell"
)
# Qt headers: the toolkit and above use Widgets; platform only QtCore; the
# engine, the mirror, the archive reader and the settings use none.
declare -A qt=([platform]=core [toolkit]=any [shell]=any [app]=any)
# What the grammar and the pages may not include, though their layers below
# offer it: sockets, notifications, threads and what waits for one.
pure_rooms=" server/http server/pages "
not_pure='^(platform/(sockets|notifier[a-z_]*|ui_thread|event|interface_addresses)\.h|thread|mutex|shared_mutex|condition_variable|future|semaphore|stop_token|pthread\.h|sys/socket\.h|sys/epoll\.h|sys/eventfd\.h|netinet/[a-z_]+\.h|arpa/inet\.h|poll\.h)$'

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# Every server file sits in one of its rooms.
for file in server/*.h server/*.cpp; do
  [[ -e $file ]] && fail "$file: outside the server's rooms (server/http, server/pages, server/engine)"
done

for layer in "${!allowed[@]}"; do
  for file in "$layer"/*.h "$layer"/*.cpp; do
    [[ -e $file ]] || continue
    while IFS= read -r line; do
      if [[ $line =~ ^#include\ \"(server/[a-z_]+)/ || $line =~ ^#include\ \"([a-z_]+)/ ]]; then
        target=${BASH_REMATCH[1]}
        [[ $target == "$layer" ]] && continue
        if [[ " ${allowed[$layer]} " != *" $target "* && " ${allowed[$layer]} " != *" ${target%%/*} "* ]]; then
          fail "$file: $line (climbs from $layer into $target)"
        fi
      elif [[ $line =~ ^#include\ \<(Q[A-Za-z]*)\> ]]; then
        header=${BASH_REMATCH[1]}
        case ${qt[$layer]:-none} in
          any) ;;
          core) [[ $header =~ ^(QCoreApplication|QSocketNotifier|QObject|QTimer|QString|QByteArray|QThread)$ ]] ||
                  fail "$file: $line (only QtCore in $layer)" ;;
          none) fail "$file: $line (no Qt in $layer)" ;;
        esac
      fi
      if [[ $pure_rooms == *" $layer "* && $line =~ ^#include\ [\"\<]([^\"\>]+)[\"\>] ]] &&
         [[ ${BASH_REMATCH[1]} =~ $not_pure ]]; then
        fail "$file: $line (no socket, notifier or thread in $layer)"
      fi
    done < <(grep -E '^#include' "$file")
  done
done
if ((failures > 0)); then
  echo "$failures include(s) climb the layers"
  exit 1
fi
echo "layers: no include climbs"
