#!/bin/sh
# The Debian package `cpack -G DEB` makes from the build folder: lintian finds
# no error, the unpacked program runs, and the package does what only it does
# (dependencies from the binary, the port capability after installing).
# Usage: check_package.sh BUILD_DIR
set -eu
build=$1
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
for needed in libcap2-bin qt6-translations-l10n fonts-urw-base35 libqt6widgets6 libcurl4 zlib1g; do
  echo "$depends" | grep -q "\(^\|, \)$needed\( \|,\|$\)" || fail "Depends lacks $needed: $depends"
done

# The post-install step, run as dpkg runs it, on the unpacked program instead
# of /usr/bin/brimfell; a file system that keeps no capabilities must not stop it.
dpkg-deb -e "$package" "$scratch/control"
sed "s|/usr/bin/brimfell|$scratch/root/usr/bin/brimfell|g" "$scratch/control/postinst" >"$scratch/postinst"
sh "$scratch/postinst" configure 2>"$scratch/postinst.err" || { cat "$scratch/postinst.err" >&2; fail "postinst configure"; }
if [ "$(id -u)" -eq 0 ] && [ ! -s "$scratch/postinst.err" ]; then
  getcap "$scratch/root/usr/bin/brimfell" | grep -q "cap_net_bind_service=ep" ||
    fail "postinst did not grant cap_net_bind_service: $(getcap "$scratch/root/usr/bin/brimfell")"
else
  echo "note: capability not checked (not root, or this file system refused it: $(cat "$scratch/postinst.err"))"
fi

lintian --fail-on error "$package" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian"; }
grep -v "running with root privileges" "$scratch/lintian.log" || true
echo "package $(basename "$package"): unpacked --help ran, lintian reports no error"
