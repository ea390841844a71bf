#!/usr/bin/env bash
# Installs the packages the build, the programs and the tests need, skipping what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libclang-rt-14-dev llvm-14 libtsan2
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libqt6svg6 qt6-qpa-plugins
  libtiff-dev libgeotiff-dev libproj-dev
  libwmf-dev libemf2svg-dev fonts-urw-base35
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation
  proj-bin gdal-bin python3-gdal libtiff-tools poppler-utils libxml2-utils
  xdg-utils desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
