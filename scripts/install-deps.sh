#!/bin/sh
# Installs the Debian 12 packages Quorvex needs to build, run and test. Safe to run again.
set -eu
# The embedded Lexend font is Latin only: Noto fills in Chinese, Japanese, Korean and emoji.
PACKAGES="
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev clang-format clang-tidy
  qt6-base-dev qt6-base-dev-tools libqt6network6 libqt6opengl6-dev libgl-dev libxkbcommon-dev
  libqt6svg6 qt6-qpa-plugins
  nlohmann-json3-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libx11-dev libxcb1-dev
  libxcb-damage0-dev libxcb-xtest0-dev libxcb-xkb-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool trayer x11-utils x11-xserver-utils x11-xkb-utils openssl python3 procps
  dbus-daemon dbus-x11 at-spi2-core xdg-utils
  fonts-noto-cjk fonts-noto-color-emoji
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
