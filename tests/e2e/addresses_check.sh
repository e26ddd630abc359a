#!/bin/sh
# The "Adresses" dialog of the real program on a virtual desktop: a press on
# the IP field opens it, and its QR code, taken from a screenshot, decodes
# (zbarimg) to the first URL it shows. The namespace has one LAN address of
# its own (one end of a veth pair), so that URL is known. Writes what it saw into
# OUTPUT_FOLDER.
#   unshare -rnm sh addresses_check.sh BINARY OUTPUT_FOLDER
set -u
binary=$1
out=$2
ip link set lo up
rm -f "$out/network_failure"
{ ip link add lan0 type veth peer name lan1 && ip addr add 192.168.77.20/24 dev lan0 &&
  ip link set lan1 up && ip link set lan0 up; } 2>> "$out/network_failure" ||
  echo "no LAN interface in the namespace" >> "$out/network_failure"
. "$(dirname "$0")/virtual_desktop.sh"

start_desktop && start_program && show_window && {
  # The IP field (216) at 70,15, 89 x 12 of the 318 x 153 window.
  click_at "$window" 114 318 21 153
  wait_until 'xdotool search --onlyvisible --name "^Adresses$"' || fail "no Adresses dialog after the press"
  dialog=$(xdotool search --onlyvisible --name '^Adresses$' | head -n 1)
  if [ -n "$dialog" ]; then
    # The code is drawn once the dialog is mapped; a reader needs it whole.
    wait_until 'import -window "$dialog" "$out/addresses.png" 2>/dev/null && zbarimg --quiet --raw "$out/addresses.png" > "$out/decoded" 2>/dev/null'
    # "Fermer" at 111,94 (40 x 14) of the 262 x 112 dialog.
    click_at "$dialog" 131 262 101 112
    wait_until '! xdotool search --onlyvisible --name "^Adresses$"' || fail "the Adresses dialog stays"
  fi
}
stop_all
exit 0
