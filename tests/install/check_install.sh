#!/bin/sh
# `cmake --install` into a scratch root as a package would (prefix /usr): every
# file a desktop expects is there and passes its own validator.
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
  usr/share/metainfo/example.brimfell.Brimfell.metainfo.xml usr/share/man/man1/brimfell.1"
for size in 16 22 24 32 48 64 128 256; do files="$files usr/share/icons/hicolor/${size}x$size/apps/brimfell.png"; done
for unit in $units; do files="$files usr/lib/systemd/system/$unit"; done
for file in $files; do [ -f "$root/$file" ] || fail "not installed: $file"; done
[ -x "$root/usr/bin/brimfell" ] || fail "usr/bin/brimfell is not executable"
for size in 16 22 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x$size/apps/brimfell.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x$size icon is not a $size x $size PNG"
done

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
echo "installed tree: $(echo $files | wc -w) files checked, all validators quiet"
