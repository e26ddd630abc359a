# A virtual desktop for the real program: Xvfb, a window manager (or none) and a
# notification area. Sourced by the desktop checks, which
# set $out (their output folder) first; every wait polls a condition.

. "$(dirname "$0")/poll.sh"

# Sets X, Y, WIDTH and HEIGHT to window W's client area on the screen. Asked
# of the server itself: under a window manager's frame, xdotool's own answer
# counts the title bar twice.
geometry() {
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "X=" $4}
    /Absolute upper-left Y/ {print "Y=" $4} /Width:/ {print "WIDTH=" $2} /Height:/ {print "HEIGHT=" $2}')"
}

# Clicks at the point FX/FD, FY/FD of window W's size (fractions of the
# template, so the point follows the font's dialog units).
click_at() {
  geometry "$1"
  xdotool mousemove $((X + WIDTH * $2 / $3)) $((Y + HEIGHT * $4 / $5)) click 1
}

is_mapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Whether process P still runs: one that ended stays a zombie until waited
# for, and kill -0 still reaches that.
alive() { [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v Z)" ]; }

# Whether the window manager that serves the screen is the one started here
# (its check window names it).
manager_up() {
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')
  [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -qi "\"$1"
}

# Whether a notification area serves the screen: the owner of the tray
# selection, which the program asks for at start, not the panel's window,
# which is mapped before the panel takes the selection.
tray_owned() {
  python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = x.XOpenDisplay(None)
sys.exit(0 if display and x.XGetSelectionOwner(display, x.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)'
}

# Starts the screen and a window manager: openbox (the default), icewm, or
# none. With openbox or none, trayer is the notification area; icewm's task
# bar has its own. Each waits until the one before is ready, and a process
# that ended is a failure at once, with its log.
start_desktop() {
  manager=${1:-openbox}
  rm -f "$out/display" "$out/failure"
  # The server compiles its keymap into /var/lib/xkb under a name made of the
  # display number, which is :0 in every network namespace: a private copy of
  # that folder (the checks run in their own mount namespace) keeps a screen
  # started beside this one from overwriting its keymap mid-load.
  mount -t tmpfs -o size=4m,mode=755 tmpfs /var/lib/xkb || { fail "no private keymap folder"; return 1; }
  # Never reset: a reset, when the last client leaves (a poll's xprop), drops
  # a client whose connection was still being set up, as the window manager's
  # can be. Its socket only in the abstract namespace, which is this network
  # namespace's own: a screen of another test or another run on the machine,
  # even under the same display number, can never answer this one's clients.
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp -nolisten unix 3>"$out/display" 2>"$out/xvfb.log" &
  xvfb=$!
  wait_until '! alive $xvfb || test -s "$out/display"'
  test -s "$out/display" || { fail "no display: $(cat "$out/xvfb.log")"; return 1; }
  DISPLAY=:$(cat "$out/display")
  export DISPLAY
  case $manager in
    openbox) openbox --sm-disable >"$out/openbox.log" 2>&1 & wm=$! ;;
    icewm) HOME=$out icewm >"$out/icewm.log" 2>&1 & wm=$! ;;
  esac
  if [ "$manager" != none ]; then
    wait_until '! alive $wm || manager_up $manager'
    alive $wm && manager_up $manager || { fail "no window manager: $(cat "$out/$manager.log")"; return 1; }
  fi
  if [ "$manager" = icewm ]; then
    wait_until '! alive $wm || tray_owned'
    alive $wm && tray_owned || { fail "no notification area in icewm: $(cat "$out/icewm.log")"; return 1; }
    return 0
  fi
  trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
    --transparent false --tint 0x808080 2>"$out/trayer.log" &
  trayer=$!
  wait_until '! alive $trayer || { tray_owned && xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"; }'
  alive $trayer && tray_owned || { fail "no notification area: $(cat "$out/trayer.log")"; return 1; }
}

# Starts the program on this screen (the tests run Qt offscreen) and waits
# for its tray icon; sets $program and $icon.
start_program() {
  QT_QPA_PLATFORM=xcb "$binary" "$@" 2>"$out/stderr" &
  program=$!
  wait_until '! alive $program || xdotool search --onlyvisible --class brimfell'
  xdotool search --onlyvisible --class brimfell >/dev/null 2>&1 || { fail "no tray icon: $(cat "$out/stderr")"; return 1; }
  icon=$(xdotool search --onlyvisible --class brimfell | head -n 1)
}

# Presses the tray icon and waits for the main window; sets $window.
show_window() {
  click_at "$icon" 1 2 1 2
  wait_until 'xdotool search --onlyvisible --name "^Brimfell"' || { fail "no window after the press"; return 1; }
  window=$(xdotool search --onlyvisible --name '^Brimfell' | head -n 1)
}

stop_all() {
  if [ -n "${program:-}" ]; then
    kill -TERM $program 2>/dev/null
    wait $program
    echo $? > "$out/exit"
  fi
  kill ${trayer:-} ${wm:-} ${xvfb:-} 2>/dev/null
  wait 2>/dev/null
}
