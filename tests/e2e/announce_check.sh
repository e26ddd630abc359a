#!/bin/sh
# The DNS-SD announcement with a real Avahi daemon, all of it the test's own:
# a network namespace with a veth pair (a multicast interface for Avahi), a
# private /run, a D-Bus system bus of its own and an avahi-daemon on it.
# Called by end_to_end_test as:
#   unshare -nm (as root; else -rnm) sh announce_check.sh BINARY OUTPUT_FOLDER SERVED_FOLDER
# SERVED_FOLDER holds file.txt; OUTPUT_FOLDER gets each step's files. Exit 77 with the
# cause in $out/skip when the daemon cannot start here.
set -u
binary=$1
out=$2
served=$3
. "$(dirname "$0")/poll.sh"

daemons=""
trap 'for p in $daemons; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done' EXIT
skip() {
  echo "$1" > "$out/skip"
  exit 77
}

mount -t tmpfs brimfell-run /run 2> "$out/mount_stderr" || skip "no private /run: $(cat "$out/mount_stderr")"
mkdir -p /run/avahi-daemon /run/dbus
ip link set lo up
ip link add brim0 type veth peer name brim1 2> "$out/link_stderr" || skip "no veth interface: $(cat "$out/link_stderr")"
ip link set brim1 up
ip link set brim0 multicast on up
ip addr add 192.0.2.10/24 dev brim0

cat > "$out/bus.conf" << BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
BUS
cat > "$out/avahi.conf" << AVAHI
[server]
use-ipv4=yes
use-ipv6=yes
allow-interfaces=brim0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
AVAHI
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket

dbus-daemon --config-file="$out/bus.conf" --nofork --print-address=1 > "$out/bus_address" 2> "$out/bus_stderr" &
daemons="$!"
wait_until "[ -s '$out/bus_address' ]" || skip "dbus-daemon did not start: $(tail -n 1 "$out/bus_stderr")"

# The program and its port; stderr to $out/$1_stderr. Serving is proved by a
# file fetched, its body to $out/$1_body.
start() {
  name=$1
  shift
  "$binary" --folder "$served" "$@" 2> "$out/${name}_stderr" &
  pid=$!
  wait_until "grep -q 'Brimfell correctement initialis' '$out/${name}_stderr'" || fail "$name: not serving"
  curl -s --max-time 5 -o "$out/${name}_body" "http://127.0.0.1:8080/file.txt"
}
stop() {
  kill -TERM "$pid"
  wait "$pid"
  echo $? > "$out/$1_exit"
}
browse() { avahi-browse -rpt _http._tcp 2> /dev/null; }
host=$(hostname)
resolved="^=;brim0;IPv4;Brimfell\\\\032sur\\\\032$host"

# No daemon yet: one line, and serving as usual; a daemon that starts
# later gets the announcement.
start no_daemon --port 8080

avahi-daemon --no-drop-root --no-chroot --no-rlimits --debug -f "$out/avahi.conf" > "$out/avahi_log" 2>&1 &
daemons="$! $daemons"
wait_until "grep -q 'Server startup complete' '$out/avahi_log'" ||
  skip "avahi-daemon did not start: $(grep -v '^dbus-' "$out/avahi_log" | tail -n 1)"
wait_until "avahi-browse -at" || skip "avahi-daemon does not answer on the bus: $(tail -n 1 "$out/avahi_log")"

wait_until "browse | grep -q '$resolved;'" || fail "no_daemon: not announced once the daemon runs"
browse > "$out/no_daemon_browse"
stop no_daemon
wait_until "! browse | grep -q 'Brimfell'" || fail "no_daemon: still seen after the quit"

# Announced while it serves, on its port with path=/; gone after the quit.
start announced --port 8080
wait_until "browse | grep -q '$resolved;'" || fail "announced: not seen"
browse > "$out/announced_browse"
stop announced
wait_until "! browse | grep -q 'Brimfell'" || fail "announced: still seen after the quit"
browse > "$out/after_quit_browse"

# Loopback alone: nothing announced, nothing asked of the daemon.
groups_before=$(grep -c 'member=EntryGroupNew' "$out/avahi_log")
start loopback --port 8080 --bind 127.0.0.1
stop loopback
echo $(( $(grep -c 'member=EntryGroupNew' "$out/avahi_log") - groups_before )) > "$out/loopback_groups"

# The name taken by another: the alternative, said once.
avahi-publish -s "Brimfell sur $host" _http._tcp 9999 path=/other > /dev/null 2>&1 &
publisher=$!
daemons="$publisher $daemons"
wait_until "browse | grep -q '$resolved;.*;9999;'" || fail "collision: the other service not seen"
start collision --port 8080
wait_until "browse | grep -q '$resolved\\\\032\\\\0352;.*;8080;'" || fail "collision: the alternative not seen"
browse > "$out/collision_browse"
stop collision
exit 0
