#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the app need.
# Quick when everything is present: only missing packages reach apt-get.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools
  qt6-websockets-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  qcoro-qt6-dev
  libsqlite3-dev sqlite3
  libxcb1-dev libx11-dev libx11-xcb-dev
  qt6-qpa-plugins libqt6svg6 qt6-translations-l10n
  fonts-materialdesignicons-webfont fonts-noto-color-emoji
  dbus xvfb xauth xdotool openbox trayer
  python3
  openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
