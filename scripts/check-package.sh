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
#   3. `apt-get remove` takes every file of the package away, and once the
#      packages it brought in are purged too, no file is left that was not
#      there before.
# Needs root and apt's sources. Writes only in a scratch folder of its own,
# which it removes.
#   check-package.sh DEB
# Exit status: 0 every check passed, 1 a check failed, 2 bad usage.
set -euo pipefail

usage() {
  echo "check-package.sh: $1 (usage: check-package.sh PACKAGE.deb)" >&2
  exit 2
}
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
    -path /var/log -o -path /var/lib/systemd \) -prune -o \( -type f -o -type l \) -print | sort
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
if bbs-intro-ad new "$scratch/myad" >/dev/null 2>"$scratch/err"; then
  printf 'Package Check BBS\n' >"$scratch/myad/board.txt"
  for run in 1 2; do
    bbs-intro-ad dos "$scratch/myad" "$scratch/MYAD.EXE" >/dev/null 2>"$scratch/err" ||
      fail "bbs-intro-ad dos (run $run): $(cat "$scratch/err")"
  done
  [ "$(head -c 2 "$scratch/MYAD.EXE" 2>/dev/null)" = MZ ] && [ "$(stat -c %s "$scratch/MYAD.EXE")" -le 65536 ] ||
    fail "bbs-intro-ad dos wrote no DOS program"
else
  fail "bbs-intro-ad new: $(cat "$scratch/err")"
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
