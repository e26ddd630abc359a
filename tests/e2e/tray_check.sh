#!/bin/sh
# The real program on a virtual screen with a notification area: its tray
# icon appears, the window stays hidden until the icon is pressed, the
# folder chooser and the new-folder dialog open over it, and a screenshot of
# each step is kept. Called by main_dialog_test as:
#   unshare -rnm sh tray_check.sh BINARY OUTPUT_FOLDER
# (its own network namespace, so the program gets port 80).
set -u
binary=$1
out=$2
ip link set lo up

. "$(dirname "$0")/virtual_desktop.sh"

start_desktop none || { stop_all; exit 1; }

# The tests run Qt offscreen; the program must draw on this screen.
QT_QPA_PLATFORM=xcb "$binary" 2>"$out/stderr" &
program=$!
wait_until 'xdotool search --onlyvisible --class brimfell' || echo "no tray icon" >> "$out/failure"
icon=$(xdotool search --onlyvisible --class brimfell | head -n 1)
xdotool search --onlyvisible --name '^Brimfell' > "$out/windows_before_press"
# The icon is mapped before it is painted; until then the screen holds only
# the root's black and the panel's grey.
wait_until '[ "$(import -window root png:- 2>/dev/null | convert png:- -format %k info:)" -gt 2 ]' ||
  echo "the tray icon is never painted" >> "$out/failure"
import -window root "$out/tray_only.png"

[ -n "$icon" ] && click_at "$icon" 1 2 1 2
wait_until 'xdotool search --onlyvisible --name "^Brimfell"' || echo "no window after the press" >> "$out/failure"
window=$(xdotool search --onlyvisible --name '^Brimfell' | head -n 1)
sleep 0.5
import -window root "$out/screenshot.png"

if [ -n "$window" ]; then
  # "..." sits at 290,43 (18 x 10) of the 318 x 153 window.
  click_at "$window" 299 318 48 153
  wait_until 'xdotool search --onlyvisible --name "^Choix d"' || echo "no folder chooser" >> "$out/failure"
  browser=$(xdotool search --onlyvisible --name '^Choix d' | head -n 1)
  sleep 0.5
  import -window root "$out/chooser.png"
  if [ -n "$browser" ]; then
    # "Nouveau Rep." is 100 x 23 pixels at 10 from the left, 34 from the bottom.
    geometry "$browser"
    xdotool mousemove $((X + 60)) $((Y + HEIGHT - 23)) click 1
    wait_until 'xdotool search --onlyvisible --name "^Nouveau R"' || echo "no new-folder dialog" >> "$out/failure"
    creator=$(xdotool search --onlyvisible --name '^Nouveau R' | head -n 1)
    sleep 0.5
    import -window root "$out/new_folder.png"
    # Its "Cancel" sits at 153,21 (40 x 14) of the 289 x 41 dialog.
    [ -n "$creator" ] && click_at "$creator" 173 289 28 41
    wait_until '! xdotool search --onlyvisible --name "^Nouveau R"' || echo "new-folder dialog stays" >> "$out/failure"
    xdotool key --window "$browser" Escape
    wait_until '! xdotool search --onlyvisible --name "^Choix d"' || echo "chooser stays" >> "$out/failure"
  fi
fi

kill -TERM $program
wait $program
echo $? > "$out/exit"
kill $trayer $xvfb 2>/dev/null
wait 2>/dev/null
exit 0
