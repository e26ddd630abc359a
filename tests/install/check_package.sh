#!/bin/sh
# The Debian package `cpack -G DEB` makes from the build folder: lintian finds
# no error, the unpacked program runs, and the package does what only it does
# (dependencies from the binary, the system user, the port capability, the
# units' links through installing, removing and purging).
# Usage: check_package.sh BUILD_DIR HARDENED
# (HARDENED is 1 for a build with the hardening flags: not Debug, no sanitizer)
set -eu
build=$1
hardened=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Packed in the scratch folder so that a package the user made in the build folder stays.
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
package=$(ls "$scratch"/out/brimfell_*_*.deb)

dpkg-deb -x "$package" "$scratch/root"
help=$(QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/brimfell" --help) || fail "the unpacked brimfell --help failed"
echo "$help" | grep -q -- "--mirror" || fail "the unpacked brimfell --help lists no --mirror: $help"
file "$scratch/root/usr/bin/brimfell" | grep -q ", stripped" || fail "usr/bin/brimfell is not stripped"
[ -f "$scratch/root/usr/share/man/man1/brimfell.1.gz" ] || fail "the manual page is not compressed"

depends=$(dpkg-deb -f "$package" Depends)
for needed in libcap2-bin systemd-sysusers systemd-tmpfiles init-system-helpers qt6-translations-l10n fonts-urw-base35 \
  libqt6widgets6 libcurl4 zlib1g libavahi-client3; do
  echo "$depends" | grep -q "\(^\|, \)$needed\( \|,\|$\)" || fail "Depends lacks $needed: $depends"
done

# No error, no warning; and of the informational tags, none of the build
# hardening ones (the flags Debian's dpkg-buildflags give). A Debug or
# sanitizer build is no package's build: only errors count there.
failing=error
[ "$hardened" = 1 ] && failing=error,warning
lintian --display-info --fail-on "$failing" "$package" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log" >&2; fail "lintian"; }
grep -v "running with root privileges" "$scratch/lintian.log" || true
if [ "$hardened" = 1 ]; then
  ! grep -q "hardening-no-" "$scratch/lintian.log" || fail "lintian finds the program built without hardening"
fi
echo "lintian tags: $(grep -c '^[EWI]:' "$scratch/lintian.log") (errors $(grep -c '^E:' "$scratch/lintian.log"), warnings $(grep -c '^W:' "$scratch/lintian.log"))"

# Installed, enabled, upgraded, removed and purged as dpkg does it, into a
# root of its own: the maintainer scripts run on this machine with DPKG_ROOT
# naming that root, as they must support. No running systemd is needed; the
# links and the scripts' effects are checked. Making the service user's
# files needs root.
if [ "$(id -u)" -eq 0 ]; then
  r=$scratch/dpkg-root
  mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers"
  touch "$r/var/lib/dpkg/status" "$r/var/lib/dpkg/available"
  in_root() { dpkg --root="$r" --force-script-chrootless --force-depends "$@" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg $*"; }; }
  links() { find "$r/etc/systemd" -type l 2>/dev/null | sed "s|^$r||" | sort; }
  wants="/etc/systemd/system/multi-user.target.wants/brimfell.service
/etc/systemd/system/timers.target.wants/brimfell-mirror.timer"

  in_root -i "$package"
  grep -q '^brimfell:x:[0-9]*:[0-9]*:' "$r/etc/passwd" || fail "no system user brimfell: $(cat "$r/etc/passwd")"
  uid=$(awk -F: '$1 == "brimfell" { print $3 }' "$r/etc/passwd")
  [ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "brimfell has uid $uid, not a system one"
  [ "$(stat -c %u "$r/var/lib/brimfell/www")" = "$uid" ] || fail "/var/lib/brimfell/www is not the brimfell user's"
  [ -z "$(links)" ] || fail "installing enabled units by itself: $(links)"
  # The right to bind port 80; a file system that keeps no capabilities must not stop the installation.
  if ! getcap "$r/usr/bin/brimfell" | grep -q "cap_net_bind_service=ep"; then
    grep -q "CAP_NET_BIND_SERVICE non accordée" "$scratch/dpkg.log" ||
      fail "postinst did not grant cap_net_bind_service: $(getcap "$r/usr/bin/brimfell")"
    echo "note: capability not checked (this file system refused it)"
  fi
  systemctl --root="$r" enable brimfell.service brimfell-mirror.timer >/dev/null 2>&1 || fail "systemctl --root enable"
  [ "$(links)" = "$wants" ] || fail "enabling made: $(links)"

  # An upgrade keeps the administrator's choice and the default folder's contents.
  echo kept >"$r/var/lib/brimfell/www/index.html"
  in_root -i "$package"
  [ "$(links)" = "$wants" ] || fail "the upgrade changed the links: $(links)"

  # A removal keeps the settings, the choice and the folder, as debhelper's scripts do.
  in_root -r brimfell
  [ ! -e "$r/usr/bin/brimfell" ] || fail "the program stays after a removal"
  [ -f "$r/etc/brimfell/registry.reg" ] && [ -f "$r/etc/default/brimfell-mirror" ] || fail "a removal took the settings"

  # A purge leaves no link, no record of them, no settings; the folder only
  # while it holds something of the administrator's.
  in_root -P brimfell
  [ -z "$(links)" ] || fail "links left after the purge: $(links)"
  [ -z "$(ls -A "$r/var/lib/systemd/deb-systemd-helper-enabled" 2>/dev/null)" ] || fail "the units' records stay after the purge"
  [ ! -e "$r/etc/brimfell" ] && [ ! -e "$r/etc/default/brimfell-mirror" ] || fail "settings left after the purge"
  [ -f "$r/var/lib/brimfell/www/index.html" ] || fail "the purge removed the administrator's file"
  rm "$r/var/lib/brimfell/www/index.html"
  in_root -i "$package"
  in_root -P brimfell
  [ ! -e "$r/var/lib/brimfell" ] || fail "the empty default folder stays after the purge"
  echo "dpkg into a root of its own: installed, enabled, upgraded, removed, purged; nothing left"
else
  echo "note: installing and purging not checked (not root)"
fi
echo "package $(basename "$package"): unpacked --help ran, lintian fails on none of: $failing"
