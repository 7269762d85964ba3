#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  libsqlite3-dev libssl-dev zlib1g-dev libminizip-dev
  libpng-dev libjpeg-dev libgif-dev
  libboost-dev libtinyxml-dev libjson-c-dev libiptcdata0-dev libmozjs-102-dev
  libcurl4-openssl-dev libcairo2-dev libpango1.0-dev libcpp-httplib-dev
  fontconfig libfontconfig-dev fonts-liberation2 fonts-dejavu-core fonts-comic-neue librsvg2-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl ca-certificates sqlite3 stress-ng locales
  libx11-dev libxext-dev libxtst-dev libxrandr-dev libxcursor-dev libxfixes-dev
  xvfb xdotool xclip openbox xcompmgr x11-utils xauth
  # The web view helper (qv-webview) and the process sandbox WebKit runs in.
  libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy
  # File dialogs through the desktop portal (GDBus), and the tests' private
  # session bus and PDF page check.
  libglib2.0-dev dbus-bin dbus-daemon poppler-utils
  # The check of the log-on entry the settings write.
  desktop-file-utils
  # Registration: the MIME database and the desktop entries' cache it
  # updates, and gdbus for calling the player by hand.
  shared-mime-info libglib2.0-bin
  # The run command's tools, and xdg-open, which opens links and mail.
  curl xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
