#!/usr/bin/env bash
# Installs the Debian packages a build (and, with "test", the test suite)
# needs, when they are missing. Uses sudo unless run as root.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libpng-dev libsdl2-dev libx11-dev libxext-dev zlib1g-dev libfreetype-dev fonts-dejavu-core)
# The web page (make web): emscripten runs on Node.js and needs Debian's acorn.
web_packages=(emscripten node-acorn)
command -v node >/dev/null || web_packages+=(nodejs)
if [ "${1:-}" = web ]; then
  packages+=("${web_packages[@]}")
fi
if [ "${1:-}" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick tmux ffmpeg clang-format)
  # The browser tests: the page, Chromium, and npm for puppeteer-core (a
  # Node.js from elsewhere brings its own npm, which Debian's would replace).
  packages+=("${web_packages[@]}" chromium)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
