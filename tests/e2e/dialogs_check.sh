#!/bin/sh
# The main window and the mirror dialog under a real window manager: neither
# can be maximised, the mirror dialog opens where its template places it
# within the main window, and "Fermeture ...." is on screen during the pause
# of the quit. Writes what it saw into OUTPUT_FOLDER.
#   unshare -rnm sh dialogs_check.sh BINARY OUTPUT_FOLDER
set -u
binary=$1
out=$2
ip link set lo up
. "$(dirname "$0")/virtual_desktop.sh"

# Asks the window manager to maximise W, then checks that W kept its size
# and that the manager offers no maximising for it.
check_not_maximisable() {
  target=$1
  size=$(xdotool getwindowgeometry "$target" | grep Geometry)
  xdotool windowstate --add MAXIMIZED_VERT,MAXIMIZED_HORZ "$target" 2>/dev/null
  xprop -id "$target" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE && fail "$2: the window manager offers maximising"
  # The manager answers the request in its own time; the size must hold.
  if wait_until '[ "$(xdotool getwindowgeometry "$target" | grep Geometry)" != "$size" ]' 2; then
    fail "$2: maximised to $(xdotool getwindowgeometry "$target" | grep Geometry)"
  fi
}

# The status line (219 at 6,135, 305 x 12 of the 318 x 153 window) as pixels.
status_line() {
  geometry "$window"
  import -window "$window" -crop $((WIDTH * 305 / 318))x$((HEIGHT * 12 / 153))+$((WIDTH * 6 / 318))+$((HEIGHT * 135 / 153)) \
    +repage rgb:- 2>/dev/null | md5sum
}

start_desktop && start_program noserver && show_window && {
  check_not_maximisable "$window" "main window"
  geometry "$window"
  MAIN_X=$X MAIN_Y=$Y MAIN_WIDTH=$WIDTH MAIN_HEIGHT=$HEIGHT

  # "Mise à jour mirror" sits at 203,25 (60 x 14).
  click_at "$window" 233 318 32 153
  wait_until 'xdotool search --onlyvisible --name "^Mirrorring"' || { fail "no mirror dialog"; import -window root "$out/no_mirror.png"; }
  mirror=$(xdotool search --onlyvisible --name '^Mirrorring' | head -n 1)
  if [ -n "$mirror" ]; then
    geometry "$mirror"
    MIRROR_X=$X MIRROR_Y=$Y
    # Its frame's corner at 6,18 of the main window's client area; its own
    # client area then lies within the frame's border and title bar.
    dx=$((MIRROR_X - MAIN_X - MAIN_WIDTH * 6 / 318))
    dy=$((MIRROR_Y - MAIN_Y - MAIN_HEIGHT * 18 / 153))
    echo "$dx $dy" > "$out/mirror_offset"
    [ $dx -ge 0 ] && [ $dx -le 12 ] && [ $dy -ge 0 ] && [ $dy -le 40 ] ||
      fail "mirror dialog at $MIRROR_X,$MIRROR_Y, main window at $MAIN_X,$MAIN_Y"
    import -window root "$out/mirror.png"
    check_not_maximisable "$mirror" "mirror dialog"
    # "Fermer" at 339,66 (40 x 14) of the 387 x 86 dialog.
    click_at "$mirror" 359 387 73 86
    wait_until '! xdotool search --onlyvisible --name "^Mirrorring"' || fail "mirror dialog stays"
  fi

  # The status line settles once the start-up has written it.
  wait_until '[ "$(status_line)" = "$(status_line)" ]'
  before=$(status_line)
  # "Quitter" at 266,25 (40 x 14).
  click_at "$window" 286 318 32 153
  seen=no
  while is_mapped "$window"; do
    now=$(status_line)
    is_mapped "$window" || break
    if [ "$now" != "$before" ]; then seen=yes; break; fi
  done
  [ $seen = yes ] || fail "the status line did not change before the window went"
  wait $program
  echo $? > "$out/exit"
  program=
}
stop_all
exit 0
