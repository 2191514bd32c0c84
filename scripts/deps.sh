#!/usr/bin/env bash
# Installs the Debian 12 packages Vendrix needs to build, test and run.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git ccache lld
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools libgl-dev
  libboost1.81-dev libboost-url1.81-dev rapidjson-dev libssl-dev libxml2-dev
  libjpeg62-turbo-dev
  libbenchmark-dev
  libqt6sql6-sqlite dbus
  nginx-light libnginx-mod-stream tinyproxy openssl
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick openbox wmctrl
  fonts-noto-cjk qt6-translations-l10n
  desktop-file-utils appstream dpkg-dev file help2man man-db lintian python3-debian python3-websocket iproute2
  at-spi2-core python3-pyatspi
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
