#!/usr/bin/env bash
# Installs the Debian packages a step needs, when they are missing. Uses sudo
# unless run as root.
#
#   scripts/install-deps.sh [GROUP...]
#
# With no group, what building and playing need (`make run`). The groups add:
#   bench  what `make bench` and the bench scripts need (Google Benchmark, chafa)
#   test   what `make test` needs (GoogleTest, Xvfb, tmux, telnet, ansilove, ffmpeg, ...)
#   dos    what `make dos` needs (g++ -m16)
#   ad     what `make ad` needs (bbs-intro-ad's libimagequant and libjpeg)
#   deb    what `make deb` and `make install` need: every part of the package
#          (bbs-intro-ad's libraries, g++ -m16 for the DOS program) and
#          dpkg-shlibdeps
#   web    what `make web` needs (emscripten)
#   ci     what CI needs beyond the tests (debootstrap for the fresh-root runs;
#          ImageMagick, unzip, Chromium and npm for checking a sysop's ad made
#          in one against this build's)
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libpng-dev libsdl2-dev libx11-dev libxext-dev zlib1g-dev libfreetype-dev fonts-dejavu-core)
# bbs-intro-ad's importers (libimagequant, libjpeg).
ad_packages=(libimagequant-dev libjpeg-dev)
# The DOS program's compiler (g++ -m16 and the 32-bit headers).
dos_packages=(g++-multilib)
# The web page (make web): emscripten runs on Node.js and needs Debian's acorn.
web_packages=(emscripten node-acorn)
command -v node >/dev/null || web_packages+=(nodejs)
for group in "$@"; do
  case "$group" in
    # chafa: bench/terminal_colours.sh compares the 256-colour picture with it.
    # libsixel-bin: bench/pixel_bench.sh compares whole-frame sixel (img2sixel).
    bench) packages+=(libbenchmark-dev chafa libsixel-bin) ;;
    test)
      packages+=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick tmux ffmpeg clang-format)
      # bbs-intro-ad's tests: symbol fonts and OpenType fonts of letters.
      packages+=("${ad_packages[@]}" fonts-urw-base35)
      packages+=(mandoc desktop-file-utils lintian dpkg-dev file)
      # The DOS program's compiler and its tests: DOSBox and Bochs.
      packages+=("${dos_packages[@]}" dosbox bochs bochs-x bochsbios vgabios)
      # The browser tests: the page, Chromium, and npm for puppeteer-core (a
      # Node.js from elsewhere brings its own npm, which Debian's would replace).
      packages+=("${web_packages[@]}" chromium)
      command -v npm >/dev/null || packages+=(npm)
      # The door's callers: Debian's telnet client (its web terminal is
      # @xterm/headless, by npm as for the browser tests).
      packages+=(telnet)
      # The 16-colour output drawn as ANSI art.
      packages+=(ansilove)
      # Terminals that draw the picture's pixels: sixel in xterm and mlterm.
      packages+=(xterm mlterm)
      ;;
    dos) packages+=("${dos_packages[@]}") ;;
    ad) packages+=("${ad_packages[@]}") ;;
    deb) packages+=("${ad_packages[@]}" "${dos_packages[@]}" "${web_packages[@]}" dpkg-dev file) ;;  # the package holds the ad tool, the DOS program and the prebuilt page
    web) packages+=("${web_packages[@]}") ;;
    ci)
      packages+=(debootstrap imagemagick unzip chromium)
      command -v npm >/dev/null || packages+=(npm)
      ;;
    *) echo "install-deps: unknown group \"$group\" (bench, test, dos, ad, deb, web or ci)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another apt-get at work (an unattended upgrade, a second make) holds
# dpkg's lock: wait for it, up to ten minutes, rather than fail at once.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" apt-get "${wait_for_lock[@]}" update -qq
"${as_root[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
