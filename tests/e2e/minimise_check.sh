#!/bin/sh
# Minimising the main window ten times in a row under a real window manager:
# each time the window must leave the screen (unmapped) and stay off it, and
# the next press on the tray icon must bring it back in the normal state.
#   unshare -rnm sh minimise_check.sh BINARY OUTPUT_FOLDER
set -u
binary=$1
out=$2
ip link set lo up
. "$(dirname "$0")/virtual_desktop.sh"

# Off the screen for half a second of polls in a row: a window mapped again
# right after its hiding shows up within them.
stays_unmapped() {
  n=0
  while [ $n -lt 5 ]; do
    is_mapped "$1" && return 1
    n=$((n + 1))
    sleep 0.1
  done
}

start_desktop && start_program && show_window && {
  for round in 1 2 3 4 5 6 7 8 9 10; do
    xdotool windowminimize "$window"
    wait_until '! is_mapped "$window"' && stays_unmapped "$window" ||
      { fail "round $round: still on screen after minimising"; break; }
    click_at "$icon" 1 2 1 2
    wait_until 'is_mapped "$window" && xprop -id "$window" WM_STATE | grep -q "window state: Normal"' ||
      { fail "round $round: not shown normal after the press"; break; }
  done
  import -window root "$out/after_minimising.png"
}
stop_all
grep -c "called on mapped window" "$out/stderr" > "$out/state_warnings"
exit 0
