#!/usr/bin/env bash
# Installs the Debian package in the system this runs in (a fresh Debian 12
# root, entered with chroot, in CI), as a user would, and checks it:
#   1. `apt-get install ./bbs-intro_*.deb` brings in what it depends on;
#   2. the programs run from the installed paths: bbs-intro-record --help,
#      a headless run of the intro to its exit screen, a recorded frame,
#      the door showing a caller with no time left only the exit screen,
#      bbs-intro finding no display and no terminal (its libraries load),
#      and bbs-intro-ad making an ad and writing its DOS program from the
#      prebuilt one, with no compiler there;
#   3. with --ad, a sysop's ad made with the installed programs alone (no
#      compiler on the system): the ad tool makes an ad folder from PHOTO
#      (PNG or JPEG), FONT (TrueType or OpenType), MESSAGE and BOARD (the
#      ad's message.txt and board.txt), bbs-intro-record --ad records
#      frames of it, bbs-intro-ad dos writes its DOS program and
#      bbs-intro-ad export its release. All of it goes to OUT (made, must
#      not exist yet): ad/, frames/frame-NNNNNN.png, AD.EXE, release/; the
#      caller compares them with what a build makes of the same inputs;
#   4. `apt-get remove` takes every file of the package away, and once the
#      packages it brought in are purged too, no file is left that was not
#      there before.
# Needs root and apt's sources. Writes only in a scratch folder of its own,
# which it removes, and in OUT.
#   check-package.sh [--ad PHOTO FONT MESSAGE BOARD OUT] DEB
# Exit status: 0 every check passed, 1 a check failed, 2 bad usage.
set -euo pipefail

usage() {
  echo "check-package.sh: $1 (usage: check-package.sh [--ad PHOTO FONT MESSAGE BOARD OUT] PACKAGE.deb)" >&2
  exit 2
}
ad_inputs=()
ad_out=
if [ "${1:-}" = --ad ]; then
  [ $# -ge 6 ] || usage "--ad takes a photo, a font, a message, a board's name and an output folder"
  for f in "$2" "$3" "$4" "$5"; do
    [ -f "$f" ] && [ -r "$f" ] || usage "'$f' is not a readable file"
  done
  ad_inputs=("$(realpath -- "$2")" "$(realpath -- "$3")" "$(realpath -- "$4")" "$(realpath -- "$5")")
  [ -n "$6" ] && [ ! -e "$6" ] && [ ! -L "$6" ] || usage "'$6' is there already (or empty): OUT must be new"
  ad_out=$(realpath -m -- "$6")
  shift 6
fi
[ $# -eq 1 ] || usage "one package file, please"
[[ "$1" == *.deb && -f "$1" && -r "$1" ]] || usage "'$1' is not a readable .deb file"
[ "$(id -u)" -eq 0 ] || usage "needs root (it installs and removes a package)"

scratch=$(mktemp -d -t check-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# A copy apt's own user may read, under a name that is surely a path.
chmod 755 "$scratch"
cp -- "$1" "$scratch/package.deb"
chmod 644 "$scratch/package.deb"
deb=$scratch/package.deb
name=$(dpkg-deb -f "$deb" Package)
[ -n "$name" ] || usage "'$1' names no package"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "== $*" >&2; }

# Every file outside what the system itself keeps changing (package and
# apt state, caches, logs, scratch space).
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o \
    -path /var/tmp -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/cache -o \
    -path /var/log -o -path /var/lib/systemd ${ad_out:+-o -path "$ad_out"} \) -prune -o \( -type f -o -type l \) -print | sort
}

export DEBIAN_FRONTEND=noninteractive
if dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | grep -q '^[ir]'; then
  usage "$name is installed here already: this wants a system without it"
fi

step "apt-get update"
apt-get update -qq
snapshot >"$scratch/before"

step "apt-get install ./$(basename "$1")"
apt-get install -y -qq --no-install-recommends "$deb" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "apt-get install failed"; exit 1; }
dpkg-query -W -f='${db:Status-Abbrev}' "$name" | grep -q '^ii' || fail "$name is not installed"
dpkg -L "$name" >"$scratch/files"

step "the package's files"
# Every package holds these, wherever it was built.
for f in /usr/bin/bbs-intro-ad /usr/share/bbs-intro/dos/INTRO.EXE /usr/share/man/man1/bbs-intro-ad.1.gz \
  /usr/share/man/man5/bbs-intro-ad-format.5.gz; do
  grep -qxF "$f" "$scratch/files" || fail "the package lacks $f"
done

step "the programs from the installed paths"
for program in bbs-intro bbs-intro-term bbs-intro-headless bbs-intro-record bbs-intro-door bbs-intro-ad; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  out=$("$program" --version) || fail "$program --version failed"
  [[ "$out" == "$program "* ]] || fail "$program --version says '$out'"
done
out=$(bbs-intro-record --help) || fail "bbs-intro-record --help failed"
[[ "$out" == "usage: bbs-intro-record "* ]] || fail "bbs-intro-record --help says: $out"

out=$(bbs-intro-headless </dev/null) || fail "bbs-intro-headless ended with status $?"
grep -q "Programmed by" <<<"$out" || fail "bbs-intro-headless did not leave the exit screen: $out"

bbs-intro-record --quiet --refreshes 20,400 "$scratch/frames/" || fail "bbs-intro-record failed"
for n in 000020 000400; do
  head -c 8 "$scratch/frames/frame-$n.png" 2>/dev/null | od -An -c | grep -q 'P   N   G' ||
    fail "bbs-intro-record wrote no frame-$n.png"
done

# The door for a caller with no minutes left, as a board that runs it on
# standard input and output would: only the exit screen, status 0, and its
# closing line in the log. The caller's side (a pipe held open until the
# door ends) answers none of the door's questions, so it takes the defaults.
printf '0\r\n0\r\n38400\r\nCheck 1.0\r\n1\r\nPackage Check\r\nCheck\r\n10\r\n0\r\n1\r\n1\r\n' >"$scratch/door32.sys"
mkfifo "$scratch/caller"
sleep infinity >"$scratch/caller" &
caller=$!
status=0
out=$(bbs-intro-door --stdio --log "$scratch/door.log" "$scratch/door32.sys" <"$scratch/caller") || status=$?
kill "$caller" 2>/dev/null || true
wait "$caller" 2>/dev/null || true
[ $status -eq 0 ] || fail "bbs-intro-door with no time left ended with status $status: $(cat "$scratch/door.log" 2>/dev/null)"
grep -q "Programmed" <<<"$out" && grep -q "Kestrel" <<<"$out" ||
  fail "bbs-intro-door with no time left did not show the exit screen"
grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} bbs-intro-door\[[0-9]+\]: ' "$scratch/door.log" 2>/dev/null ||
  fail "bbs-intro-door wrote no log line to $scratch/door.log"

# The prebuilt page, and the ad tool writing a sysop's single page from it
# without being told where it is.
for f in index.html index.js index.wasm index.css preload.js icon.png bbs-intro-single.html; do
  grep -qxF "/usr/share/bbs-intro/web/$f" "$scratch/files" || fail "the package lacks /usr/share/bbs-intro/web/$f"
done
if command -v bbs-intro-ad >/dev/null; then
  bbs-intro-ad new "$scratch/myad" >/dev/null || fail "bbs-intro-ad new failed"
  bbs-intro-ad page "$scratch/myad" "$scratch/myad.html" >/dev/null || fail "bbs-intro-ad page failed"
  grep -q 'data-written-by="bbs-intro-ad">QkJTQUQ' "$scratch/myad.html" 2>/dev/null ||
    fail "bbs-intro-ad page wrote no page with the ad inside"
fi

# With no display and no terminal the window player says so (status 2):
# it loaded its libraries and looked.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY bbs-intro </dev/null >/dev/null 2>"$scratch/err" || status=$?
[ $status -eq 2 ] && grep -q "no graphical display and no terminal" "$scratch/err" ||
  fail "bbs-intro with nowhere to play: status $status, $(cat "$scratch/err")"

# An ad and its DOS program, from the installed prebuilt one: an MZ file
# of at most 64 KiB; a second run replaces the program it wrote.
if bbs-intro-ad new "$scratch/dosad" >/dev/null 2>"$scratch/err"; then
  printf 'Package Check BBS\n' >"$scratch/dosad/board.txt"
  for run in 1 2; do
    bbs-intro-ad dos "$scratch/dosad" "$scratch/MYAD.EXE" >/dev/null 2>"$scratch/err" ||
      fail "bbs-intro-ad dos (run $run): $(cat "$scratch/err")"
  done
  [ "$(head -c 2 "$scratch/MYAD.EXE" 2>/dev/null)" = MZ ] && [ "$(stat -c %s "$scratch/MYAD.EXE")" -le 65536 ] ||
    fail "bbs-intro-ad dos wrote no DOS program"
else
  fail "bbs-intro-ad new: $(cat "$scratch/err")"
fi

# A sysop's own ad, made and played with what the package installed.
# Refreshes of the reveal, the picture and the scroller (the message given
# is long enough to scroll past the last).
if [ -n "$ad_out" ]; then
  step "a sysop's ad from a photo, a font and a message"
  for c in cc gcc g++ c++ clang clang++ emcc; do
    command -v "$c" >/dev/null && fail "a compiler is installed here ($c): this wants a system without one"
  done
  mkdir -p -- "$ad_out"
  ad=$ad_out/ad
  tool_step() {
    local what=$1
    shift
    "$@" >"$scratch/out" 2>"$scratch/err" || { fail "$what: $(tr '\n' ' ' <"$scratch/err")"; return 1; }
  }
  if tool_step "bbs-intro-ad new" bbs-intro-ad new "$ad" &&
    tool_step "bbs-intro-ad picture" bbs-intro-ad picture "${ad_inputs[0]}" "$ad" &&
    tool_step "bbs-intro-ad font" bbs-intro-ad font "${ad_inputs[1]}" "$ad" &&
    cp -- "${ad_inputs[2]}" "$ad/message.txt" && cp -- "${ad_inputs[3]}" "$ad/board.txt" &&
    tool_step "bbs-intro-ad check" bbs-intro-ad check "$ad"; then
    [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ] ||
      fail "bbs-intro-ad check found problems in the ad: $(cat "$scratch/out" "$scratch/err" | tr '\n' ' ')"
    tool_step "bbs-intro-record --ad" bbs-intro-record --quiet --ad "$ad" --refreshes 20,60,92,400,1200 "$ad_out/frames/" || true
    [ "$(find "$ad_out/frames" -name 'frame-*.png' 2>/dev/null | wc -l)" -eq 5 ] ||
      fail "bbs-intro-record --ad wrote no 5 frames"
    tool_step "bbs-intro-ad dos" bbs-intro-ad dos "$ad" "$ad_out/AD.EXE" || true
    [ "$(head -c 2 "$ad_out/AD.EXE" 2>/dev/null)" = MZ ] || fail "bbs-intro-ad dos wrote no DOS program"
    if tool_step "bbs-intro-ad export" bbs-intro-ad export "$ad" "$ad_out/release"; then
      for f in web/index.html web/index.js web/index.wasm web/ad.bin web.zip; do
        [ -s "$ad_out/release/$f" ] || fail "bbs-intro-ad export wrote no $f"
      done
      [ "$(find "$ad_out/release" -maxdepth 1 -name '*.ZIP' | wc -l)" -eq 1 ] || fail "bbs-intro-ad export wrote no DOS zip"
      [ "$(find "$ad_out/release" -maxdepth 1 -name '*.ANS' | wc -l)" -eq 1 ] || fail "bbs-intro-ad export wrote no .ANS"
    fi
  fi
fi

step "apt-get remove $name"
apt-get remove -y -qq "$name" >"$scratch/remove.log" 2>&1 ||
  { cat "$scratch/remove.log" >&2; fail "apt-get remove failed"; }
if dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | grep -q '^[ir]'; then
  fail "$name is still known to dpkg after remove: $(dpkg-query -W -f='${db:Status-Abbrev}' "$name")"
fi
while IFS= read -r f; do
  [ -d "$f" ] && continue
  if [ -e "$f" ] || [ -L "$f" ]; then fail "left behind: $f"; fi
done <"$scratch/files"

step "apt-get autoremove --purge (what it brought in)"
apt-get autoremove --purge -y -qq >"$scratch/autoremove.log" 2>&1 ||
  { cat "$scratch/autoremove.log" >&2; fail "apt-get autoremove failed"; }
snapshot >"$scratch/after"
if ! diff "$scratch/before" "$scratch/after" >"$scratch/diff"; then
  fail "the system's files differ from before the install (< before, > after):"
  cat "$scratch/diff" >&2
fi

[ $failures -eq 0 ] || { echo "check-package.sh: $failures checks failed" >&2; exit 1; }
echo "check-package.sh: $name installs, runs from the installed paths and goes away cleanly" >&2
