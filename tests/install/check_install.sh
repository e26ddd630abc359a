#!/bin/sh
# `cmake --install` into a scratch root as a package would (prefix /usr): every
# file a desktop expects is there and passes its own validator, and both
# services rate "OK" (4.0 at most) by systemd-analyze security.
# Usage: check_install.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
fail() { echo "FAIL: $*" >&2; exit 1; }
# Each validator must say nothing at all: several report a bad line and still exit 0.
quiet() {
  "$@" >"$scratch/said" 2>&1 || { cat "$scratch/said" >&2; fail "$*"; }
  [ ! -s "$scratch/said" ] || { cat "$scratch/said" >&2; fail "$* printed the above"; }
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

units="brimfell.service brimfell-mirror.service brimfell-mirror.timer"
files="usr/bin/brimfell usr/share/applications/brimfell.desktop
  usr/share/metainfo/example.brimfell.Brimfell.metainfo.xml usr/share/man/man1/brimfell.1
  usr/share/icons/hicolor/scalable/apps/brimfell.svg usr/lib/sysusers.d/brimfell.conf usr/lib/tmpfiles.d/brimfell.conf
  etc/brimfell/registry.reg etc/default/brimfell-mirror usr/share/doc/brimfell/examples/registry.reg"
for size in 16 22 24 32 48 64 128 256; do files="$files usr/share/icons/hicolor/${size}x$size/apps/brimfell.png"; done
for unit in $units; do files="$files usr/lib/systemd/system/$unit"; done
for file in $files; do [ -f "$root/$file" ] || fail "not installed: $file"; done
[ -x "$root/usr/bin/brimfell" ] || fail "usr/bin/brimfell is not executable"
for size in 16 22 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x$size/apps/brimfell.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x$size icon is not a $size x $size PNG"
done
# Rendered from the drawing, edges smoothed at every size: a bitmap scaled up
# from 32 pixels keeps its few colours (78 for the old one).
colours=$(identify -format %k "$root/usr/share/icons/hicolor/256x256/apps/brimfell.png")
[ "$colours" -ge 200 ] || fail "the 256 px icon has $colours colours: scaled up, not rendered"

quiet desktop-file-validate "$root/usr/share/applications/brimfell.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.brimfell.Brimfell.metainfo.xml" >"$scratch/said" 2>&1 ||
  { cat "$scratch/said" >&2; fail "appstreamcli validate"; }
! grep -q '^[EW]:' "$scratch/said" || { cat "$scratch/said" >&2; fail "appstreamcli found errors or warnings"; }
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/brimfell.1" 2>"$scratch/said" >/dev/null || fail "man -l"
[ ! -s "$scratch/said" ] || { cat "$scratch/said" >&2; fail "man --warnings printed the above"; }

# The units must name the installed program, not the build's copy.
for unit in brimfell.service brimfell-mirror.service; do
  grep -q '^ExecStart=/usr/bin/brimfell\( \|$\)' "$root/usr/lib/systemd/system/$unit" ||
    fail "$unit does not start /usr/bin/brimfell"
done
# Checked inside the scratch root, where the program and the manual page are, with
# the system's own units beside ours for the targets they name. No running systemd
# is needed (CI has none).
[ -d /lib/systemd/system ] || fail "no /lib/systemd/system: install the systemd package (deps.sh test)"
cp -Rn /lib/systemd/system/. "$root/usr/lib/systemd/system/"
for unit in $units; do
  MANPATH=$root/usr/share/man quiet systemd-analyze verify --root="$root" "/usr/lib/systemd/system/$unit"
done
# Both services run unprivileged and confined: systemd's own exposure score
# ("OK" is 4.0 and under, 10 is a root service with no protection at all).
for unit in brimfell.service brimfell-mirror.service; do
  systemd-analyze security --offline=true --root="$root" "/usr/lib/systemd/system/$unit" >"$scratch/said" 2>&1 ||
    { cat "$scratch/said" >&2; fail "systemd-analyze security $unit"; }
  score=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p' "$scratch/said")
  [ -n "$score" ] || { cat "$scratch/said" >&2; fail "no exposure level for $unit"; }
  echo "$unit: exposure $score"
  awk -v s="$score" 'BEGIN { exit !(s <= 4.0) }' || { cat "$scratch/said" >&2; fail "$unit exposure $score is above 4.0"; }
done
# The services' settings name the default folder the package makes: a run
# where it is missing (this machine, unless the package is installed) names it.
if [ ! -e /var/lib/brimfell/www ]; then
  said=$(XDG_CONFIG_HOME=$root/etc "$root/usr/bin/brimfell" --mirror http://127.0.0.1:9/ 2>&1 </dev/null) &&
    fail "a mirror run into a missing folder succeeded"
  echo "$said" | grep -q "/var/lib/brimfell/www" || fail "the services' settings do not name /var/lib/brimfell/www: $said"
fi
echo "installed tree: $(echo $files | wc -w) files checked, all validators quiet"
