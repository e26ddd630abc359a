#!/bin/sh
# A second start of the real program on a virtual screen with a notification
# area: it brings the first one's window up and ends with 0, and no second
# icon appears; after the first one is killed its socket stays behind, and a
# new start still comes up and answers the next start. Called by
# main_dialog_test as:
#   XDG_RUNTIME_DIR=FOLDER unshare -rnm sh second_instance.sh BINARY OUTPUT_FOLDER
set -u
binary=$1
out=$2
ip link set lo up

. "$(dirname "$0")/virtual_desktop.sh"

# Visible windows of the program that are not its main window: its tray icons.
icons() {
  all=$(xdotool search --onlyvisible --class brimfell 2>/dev/null | sort)
  main=$(xdotool search --onlyvisible --name '^Brimfell' 2>/dev/null | sort)
  echo "$all" | grep -v -x -F "$main" | grep -c .
}

start_desktop none || { stop_all; exit 1; }
export QT_QPA_PLATFORM=xcb

"$binary" 2>"$out/first_stderr" &
first=$!
wait_until 'xdotool search --onlyvisible --class brimfell' || fail "no tray icon"
sleep 0.5
xdotool search --onlyvisible --name '^Brimfell' > "$out/windows_before_second"

timeout 10 "$binary" 2>"$out/second_stderr"
echo $? > "$out/second_exit"
wait_until 'xdotool search --onlyvisible --name "^Brimfell"' || fail "the second start did not bring the window up"
sleep 0.5
icons > "$out/icons"
import -window root "$out/second_start.png"
kill -0 $first 2>/dev/null || fail "the first instance ended"

# A crash leaves the socket behind.
kill -KILL $first
wait $first 2>/dev/null
[ -S "$XDG_RUNTIME_DIR/brimfell.socket" ] && echo yes > "$out/stale_socket"
wait_until '! xdotool search --onlyvisible --class brimfell' || fail "the killed instance's windows stay"

"$binary" 2>"$out/third_stderr" &
third=$!
wait_until 'xdotool search --onlyvisible --class brimfell' || fail "no tray icon after the crash"
sleep 0.5
kill -0 $third 2>/dev/null || fail "the start after the crash ended"
timeout 10 "$binary" 2>"$out/fourth_stderr"
echo $? > "$out/fourth_exit"
wait_until 'xdotool search --onlyvisible --name "^Brimfell"' || fail "the start after the crash does not answer"

kill -TERM $third
wait $third
echo $? > "$out/exit"
kill $trayer $xvfb 2>/dev/null
wait 2>/dev/null
exit 0
