#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent and quiet: apt is skipped when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  python3 zlib1g-dev locales
  qt6-base-dev libgl-dev fontconfig libfontconfig-dev fonts-ipafont
  libjpeg-turbo-progs libjpeg62-turbo-dev
  libcurl4-openssl-dev python3-pyftpdlib
  libcups2-dev cups cups-bsd cups-filters printer-driver-cups-pdf poppler-utils
  zbar-tools zint openssl xxd
  unixodbc-dev libsqliteodbc odbc-postgresql odbc-mdbtools postgresql
  libgsf-1-dev python3-olefile
  xvfb libxtst-dev
  dbus-daemon python3-dbus
  qt6-webengine-dev qt6-webchannel-dev
  qt6-translations-l10n libqt6svg6 adwaita-icon-theme xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
