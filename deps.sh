#!/bin/sh
# Installs the Debian packages that building, testing and benchmarking need
# (the tests smoke-run every benchmark, so its peers and tools are test packages),
# only those that are missing. Used by run.sh and test.sh. One package a
# line, so that additions merge.
set -eu

BUILD_PACKAGES="
  cmake
  ninja-build
  g++
  pkg-config
  qt6-base-dev
  qt6-translations-l10n
  libgl-dev
  zlib1g-dev
  libcurl4-openssl-dev
  libqrencode-dev
  libavahi-client-dev
  ca-certificates
  fonts-dejavu-core
  media-types
  fonts-urw-base35
  librsvg2-bin
"
TEST_PACKAGES="
  libgtest-dev
  curl
  openssl
  iproute2
  util-linux
  nginx
  wget
  clang
  libclang-rt-14-dev
  xvfb
  openbox
  icewm
  trayer
  xdotool
  imagemagick
  x11-utils
  desktop-file-utils
  appstream
  man-db
  groff-base
  systemd
  lintian
  dpkg-dev
  file
  libcap2-bin
  chromium
  zbar-tools
  python3
  avahi-daemon
  avahi-utils
  dbus
  wrk
  lighttpd
  linux-perf
"
BENCH_PACKAGES="
  hyperfine
  strace
"

case "${1:-build}" in
  build) wanted="$BUILD_PACKAGES" ;;
  test) wanted="$BUILD_PACKAGES $TEST_PACKAGES" ;;
  bench) wanted="$BUILD_PACKAGES $TEST_PACKAGES $BENCH_PACKAGES" ;;
  *) echo "usage: deps.sh [build|test|bench]" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
