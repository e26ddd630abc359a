#!/bin/sh
# The title bars drawn by a window manager that follows each window's hints
# box by box (icewm): every window shows only the boxes its template names.
# The main window has a minimise box and no maximise box; the mirror dialog,
# the folder chooser and the new-folder dialog have neither. Then, as a
# control, the main window's hints are taken away and the same manager must
# draw a maximise box, so the check does see one when it is there. Writes
# what it saw into OUTPUT_FOLDER.
#   unshare -rnm sh title_buttons_check.sh BINARY OUTPUT_FOLDER
set -u
binary=$1
out=$2
ip link set lo up
. "$(dirname "$0")/virtual_desktop.sh"

# The names of the buttons in the title bar of W's frame, one a line. icewm
# puts W in a container within the frame, and each button is a window of the
# title bar named for what it does.
title_buttons() {
  frame=$1
  for level in 1 2; do frame=$(xwininfo -id "$frame" -children | awk '/Parent window id/ {print $4}'); done
  xwininfo -tree -id "$frame" |
    awk '/"TitleBar"/ {bar = 1; next} bar && /^        0x/ {print $2; next} bar && !/child/ {bar = 0}' | tr -d '":'
}

# Fails unless W (called NAME) shows exactly the boxes WANTED among the
# minimise and maximise boxes: "Maximize Minimize ", "Minimize " or "".
expect_boxes() {
  have=$(title_buttons "$1" | grep -x 'Minimize\|Maximize' | sort | tr '\n' ' ')
  echo "$2: $have" >> "$out/boxes"
  [ "$have" = "$3" ] || fail "$2: the title bar has the boxes '$have', its template names '$3'"
}

# Waits for the window whose title starts with TITLE; sets $found.
wait_for_window() {
  found=
  wait_until "xdotool search --onlyvisible --name '^$1'" || { fail "no window '$1'"; return 1; }
  found=$(xdotool search --onlyvisible --name "^$1" | head -n 1)
}

start_desktop icewm && start_program noserver && show_window && {
  expect_boxes "$window" "main window" "Minimize "

  # "Mise à jour mirror" at 203,25 (60 x 14) of the 318 x 153 window.
  click_at "$window" 233 318 32 153
  if wait_for_window "Mirrorring"; then
    expect_boxes "$found" "mirror dialog" ""
    # "Fermer" at 339,66 (40 x 14) of the 387 x 86 dialog.
    click_at "$found" 359 387 73 86
    wait_until '! xdotool search --onlyvisible --name "^Mirrorring"' || fail "the mirror dialog stays"
  fi

  # "..." at 290,43 (18 x 10).
  click_at "$window" 299 318 48 153
  if wait_for_window "Choix"; then
    chooser=$found
    expect_boxes "$chooser" "folder chooser" ""
    # "Nouveau Rep." lies 10 px from the chooser's left, 34 px from its
    # bottom (100 x 23).
    geometry "$chooser"
    xdotool mousemove $((X + 60)) $((Y + HEIGHT - 22)) click 1
    if wait_for_window "Nouveau R"; then
      expect_boxes "$found" "new-folder dialog" ""
      # "Cancel" at 153,21 (40 x 14) of the 289 x 41 dialog.
      click_at "$found" 173 289 28 41
      wait_until '! xdotool search --onlyvisible --name "^Nouveau R"' || fail "the new-folder dialog stays"
    fi
    # "Annuler" 95 px from the chooser's right, on the same row.
    geometry "$chooser"
    xdotool mousemove $((X + WIDTH - 52)) $((Y + HEIGHT - 22)) click 1
    wait_until '! xdotool search --onlyvisible --name "^Choix"' || fail "the folder chooser stays"
  fi

  # The control: without the program's hints the window could be maximised,
  # and the manager draws the box.
  xprop -id "$window" -remove _MOTIF_WM_HINTS
  xprop -id "$window" -remove WM_NORMAL_HINTS
  wait_until 'title_buttons "$window" | grep -qx Maximize'
  expect_boxes "$window" "main window without its hints" "Maximize Minimize "
}
stop_all
exit 0
