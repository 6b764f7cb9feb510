#!/usr/bin/env bash
# Installs everything the build, the tests and the application need on Debian 12.
# Safe to run again: it does nothing when every package is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source libjack-jackd2-dev libgtest-dev libgmock-dev libbenchmark-dev
  libconcurrentqueue-dev libexpat1-dev zlib1g-dev libpng-dev libjpeg-dev
  libfontconfig-dev libfreetype-dev
  # Linked by the program itself, not only through JUCE: the update check drives libcurl (the
  # GnuTLS build, the one JUCE's package depends on) and the window code speaks to Xlib.
  libcurl4-gnutls-dev libx11-dev
  # The face that draws Chinese, Japanese and Korean characters the embedded fonts lack.
  fonts-wqy-microhei
  xvfb xauth mesa-utils libgl1-mesa-dri x11-apps x11-utils libxtst-dev imagemagick xdg-utils xdotool openbox fluxbox wmctrl
  jackd2 jack-tools sox
  python3 openssl util-linux ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
# jackd2 asks a debconf question unless told not to.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
