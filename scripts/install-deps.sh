#!/usr/bin/env bash
# Installs what building, running and testing Vask needs on Debian 12: the Debian packages
# (through apt-get, with sudo when not root) and the front end's npm packages.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libpng-dev
  libbrotli-dev libsodium-dev libcurl4-openssl-dev libssl-dev libarchive-dev libsecret-1-dev libxml2-dev zlib1g-dev
  librsvg2-dev
  nodejs npm
  xvfb xauth webkit2gtk-driver imagemagick dbus xdotool x11-utils xclip
  latexmk texlive-latex-base texlive-latex-recommended texlive-latex-extra
  texlive-fonts-recommended texlive-bibtex-extra biber
  texlive-pictures texlive-xetex dvisvgm lmodern texlive-publishers texlive-science texlive-plain-generic
  poppler-utils curl xz-utils minisign openssl zip unzip
  libcmark-gfm-dev libcmark-gfm-extensions-dev cmark-gfm
  gnome-keyring libsecret-tools
)

missing=()
for package in "${PACKAGES[@]}"; do
  # Node.js may come from elsewhere than Debian; a working node and npm are enough.
  if [ "$package" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

ui="$(dirname "$0")/../apps/desktop/ui"
if [ ! -d "$ui/node_modules" ] || [ "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]; then
  (cd "$ui" && npm ci --no-audit --no-fund)
fi

# The tests' Pandoc 3 (a launcher over the WebAssembly build) has its own lockfile.
pandoc="$(dirname "$0")/../tests/pandoc"
if [ ! -d "$pandoc/node_modules" ] || [ "$pandoc/package-lock.json" -nt "$pandoc/node_modules/.package-lock.json" ]; then
  (cd "$pandoc" && npm ci --no-audit --no-fund)
fi
