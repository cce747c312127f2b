#!/usr/bin/env bash
# What `make install DESTDIR=...` puts where: installs the build into a
# scratch root (with the prefix a package uses, then another one), compares
# every file with the list the package needs, and checks them: the programs
# run from there, each has a manual page that mandoc lints clean, the
# desktop entry validates and names an installed program and icon, each icon
# is the size its folder says.
#   check-install.sh BUILD_DIR WINDOW(ON/OFF) RECORDER(ON/OFF) ADTOOL(ON/OFF) DOS(ON/OFF)
set -euo pipefail
build=$1 window=$2 recorder=$3 adtool=${4:-OFF} dos=${5:-OFF}

scratch=$(mktemp -d -t bbs-intro-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

on() { [[ "$1" =~ ^(ON|on|1|TRUE|true|YES|yes)$ ]]; }

players=(bbs-intro bbs-intro-term bbs-intro-headless)
expected=()
for p in "${players[@]}"; do expected+=("bin/$p" "share/man/man6/$p.6.gz"); done
expected+=(bin/bbs-intro-door share/man/man1/bbs-intro-door.1.gz)
if on "$recorder"; then expected+=(bin/bbs-intro-record share/man/man1/bbs-intro-record.1.gz); fi
if on "$adtool"; then expected+=(bin/bbs-intro-ad share/man/man1/bbs-intro-ad.1.gz); fi
if on "$dos"; then expected+=(share/bbs-intro/dos/INTRO.EXE); fi
expected+=(share/man/man5/bbs-intro-ad-format.5.gz)
if on "$window"; then expected+=(share/applications/bbs-intro.desktop); fi
for size in 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x$size/apps/bbs-intro.png"); done
for doc in README.md door.md LICENSE copyright changelog.Debian.gz; do expected+=("share/doc/bbs-intro/$doc"); done
# The prebuilt page, which bbs-intro-ad page writes a sysop's page from.
web_files=(index.html index.js index.wasm index.css preload.js icon.png bbs-intro-single.html)
for f in "${web_files[@]}"; do expected+=("share/bbs-intro/web/$f"); done

for prefix in /usr /opt/cobalt; do
  root=$scratch/root${prefix//\//-}
  DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
  # Exactly these files, nothing more, nothing outside the prefix.
  diff <(printf '%s\n' "${expected[@]}" | sort) \
    <(cd "$root" && find . -type f -o -type l | sed "s|^\.$prefix/||" | sort) ||
    fail "installed under $prefix: not the files the package needs (< wanted, > installed)"
  # The ad tool finds the page installed beside it, whatever the prefix.
  if on "$adtool"; then
    tool=$root$prefix/bin/bbs-intro-ad
    "$tool" new "$scratch/ad${prefix//\//-}" >/dev/null 2>&1 || fail "bbs-intro-ad new failed under $prefix"
    "$tool" page "$scratch/ad${prefix//\//-}" "$scratch/page${prefix//\//-}.html" >/dev/null ||
      fail "bbs-intro-ad page did not find the page installed under $prefix"
    grep -q 'data-written-by="bbs-intro-ad">QkJTQUQ' "$scratch/page${prefix//\//-}.html" ||
      fail "the page written under $prefix holds no packed ad"
  fi
done

root=$scratch/root-usr
for bin in "$root"/usr/bin/*; do
  name=${bin##*/}
  [ -x "$bin" ] || fail "$name is not executable"
  version=$("$bin" --version) || fail "$name --version failed"
  [[ "$version" == "$name "* ]] || fail "$name --version says '$version'"
  pages=("$root"/usr/share/man/man[16]/"$name".[16].gz)
  [ -e "${pages[0]}" ] || fail "$name has no manual page"
done

# The installed ad tool finds the installed DOS program, under either prefix.
if on "$adtool" && on "$dos"; then
  for prefix in /usr /opt/cobalt; do
    name=${prefix//\//-}
    tool=$scratch/root$name$prefix/bin/bbs-intro-ad
    "$tool" new "$scratch/dosad$name" >/dev/null 2>&1 || fail "$tool new failed"
    out=$("$tool" dos "$scratch/dosad$name" "$scratch/INTRO$name.EXE" 2>&1) || fail "$tool dos: $out"
  done
fi

for page in "$root"/usr/share/man/man*/*.gz; do
  # The page's section is the folder's, its name the file's.
  name=${page##*/}
  name=${name%.gz}
  section=${name##*.}
  [ "${page%/*}" = "$root/usr/share/man/man$section" ] || fail "$name is not in man$section"
  gzip -dc "$page" | grep -qix "\.Dt ${name%.*} $section" ||
    fail "$name: its .Dt line does not name it in section $section"
  # Style notes (manuals it refers to that this scratch root lacks) are not faults.
  out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc: $out"
done

if on "$window"; then
  entry=$root/usr/share/applications/bbs-intro.desktop
  out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry runs '$exec_name', which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -e "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the desktop entry's icon '$icon' is not installed"
fi

for icon in "$root"/usr/share/icons/hicolor/*/apps/bbs-intro.png; do
  size=${icon%/apps/*}
  size=${size##*/}
  # The PNG header: width and height, big-endian, at bytes 16 to 23.
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "${w}x$h" = "$size" ] || fail "icon in $size is ${w}x$h"
done

[ $failures -eq 0 ] || exit 1
echo "installed files: ${#expected[@]}, all where the package needs them"
