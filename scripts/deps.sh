#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing. Quick when
# everything is there; needs root (or sudo) otherwise.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git python3 curl
  libcurl4-openssl-dev libssl-dev libsqlite3-dev sqlite3 libpugixml-dev libcpp-httplib-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libpoppler-glib-dev poppler-utils
  libpoppler-private-dev # poppler's document model: a signature's byte range and CMS bytes
  libpodofo-utils # podofosign: the host's tests seal PDFs with it
  # the local service's completed documents: qpdf reads originals, poppler's C++
  # interface draws pages, cairo and fontconfig the signature in its script font
  libqpdf-dev libpoppler-cpp-dev libcairo2-dev libfontconfig-dev fonts-dancingscript
  xvfb xauth imagemagick libxml2-utils time
  clang libclang-rt-14-dev clang-format # the fuzz targets (libFuzzer) and scripts/format.sh
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
