#!/usr/bin/env bash
# A sysop's ad made with the installed package alone, held to what the build
# makes of the same inputs. The host makes a photo (a JPEG), takes a font
# (Debian's DejaVu Sans) and writes a message and a board's name; then
#   in a fresh Debian 12 root with only the package installed and no source
#   tree (scripts/check-package.sh --ad, through scripts/fresh-root.sh):
#   the installed bbs-intro-ad makes the ad folder from them,
#   bbs-intro-record --ad records frames of it, bbs-intro-ad dos writes its
#   DOS program and bbs-intro-ad export its release;
#   on the host, with the build: this build's bbs-intro-ad makes the ad
#   folder from the same inputs, `make dos AD=` and `make run-build AD=`
#   build the intro with it built in (the build folder `make run AD=` uses),
#   and that recorder records the same refreshes.
# Then the two ad folders must be the same bytes, the frames the same
# pixels, the DOS programs the same bytes; the exported zips must pass
# `unzip -t`, and the exported web folder's page, served and played in
# Chromium, must show every recorded refresh exactly.
#
#   scripts/fresh-package-ad.sh PACKAGE.deb
#
# Works in build-fresh/package-ad/ (made again each run). Needs root and
# debootstrap (fresh-root.sh), the build's bbs-intro-ad (make deb), the
# browser tests' packages (it runs npm ci in tests/web when they are
# missing), ImageMagick, unzip and Chromium. One FAIL line per failed check.
# Exit status: 0 every check passed, 1 a check failed, 2 bad usage.
set -euo pipefail

[ $# -eq 1 ] && [[ "$1" == *.deb && -f "$1" ]] ||
  { echo "usage: scripts/fresh-package-ad.sh PACKAGE.deb" >&2; exit 2; }
deb=$(realpath -- "$1")
top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cd "$top"
tool=$top/build/bbs-intro-ad
[ -x "$tool" ] || { echo "fresh-package-ad: no build/bbs-intro-ad (make deb builds it)" >&2; exit 2; }
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font" ] || { echo "fresh-package-ad: no $font (fonts-dejavu-core)" >&2; exit 2; }
for program in convert unzip node; do
  command -v "$program" >/dev/null || { echo "fresh-package-ad: $program is not installed" >&2; exit 2; }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "== $*" >&2; }
started=$SECONDS

work=$top/build-fresh/package-ad
rm -rf -- "$work"
mkdir -p -- "$work/in"
in=$work/in

step "the inputs: a photo, a font, a message, a board's name"
# A photo's worth of colours and detail: a seeded plasma with a gradient sky.
convert -seed 23 -size 480x360 plasma:orange-navy \( -size 480x120 gradient:skyblue-navy \) \
  -gravity north -compose over -composite -quality 88 "$in/photo.jpg"
cp -- "$font" "$in/font.ttf"
# Only what the imported font draws (A to Z, full stop and comma).
printf '%s' 'HARBOUR LIGHTS BBS.  CALL TONIGHT, FILES, DOORS AND ECHOMAIL ALL NIGHT LONG.              ' >"$in/message.txt"
printf 'Harbour Lights BBS\n' >"$in/board.txt"

step "in a fresh root with only the package"
out=$work/root
root_status=0
scripts/fresh-root.sh --copy "$deb" --copy scripts/check-package.sh --copy "$in/photo.jpg" \
  --copy "$in/font.ttf" --copy "$in/message.txt" --copy "$in/board.txt" --out "$out" package \
  "cd / && rm -rf /src && bash /root/check-package.sh --ad /root/photo.jpg /root/font.ttf /root/message.txt /root/board.txt /root/out /root/$(basename "$deb")" ||
  root_status=$?
[ $root_status -eq 0 ] || fail "the package stage in the fresh root ended with status $root_status (build-fresh/package.log)"
echo "fresh-package-ad: the fresh root took $((SECONDS - started)) s" >&2
[ -d "$out/ad" ] || { fail "the fresh root made no ad folder"; exit 1; }

step "the same ad with the build"
host=$work/sysop-ad
"$tool" new "$host" >/dev/null
"$tool" picture "$in/photo.jpg" "$host" >/dev/null
"$tool" font "$in/font.ttf" "$host" >/dev/null
cp -- "$in/message.txt" "$host/message.txt"
cp -- "$in/board.txt" "$host/board.txt"
diff -r -- "$host" "$out/ad" >"$work/ad.diff" 2>&1 ||
  fail "the ad folder the package's tool made differs from the build's: $(head -c 300 "$work/ad.diff" | tr '\n' ' ')"

step "make dos AD=, make run-build AD= and its recorder"
make --no-print-directory dos AD="$host" >"$work/make-dos.log" 2>&1 || { cat "$work/make-dos.log" >&2; fail "make dos AD= failed"; }
# The ad's build folder, named as the Makefile names it (its comment on AD).
build_dir=build-ad-sysop-ad-$(printf '%s' "$(realpath -m -- "$host")" | sha256sum | cut -c1-8)
[ -f "$build_dir/dos/INTRO.EXE" ] || fail "make dos AD= wrote no $build_dir/dos/INTRO.EXE"
cmp -s -- "$build_dir/dos/INTRO.EXE" "$out/AD.EXE" ||
  fail "bbs-intro-ad dos in the fresh root wrote another program than make dos AD= ($build_dir/dos/INTRO.EXE)"
make --no-print-directory run-build AD="$host" >"$work/make-run.log" 2>&1 || { cat "$work/make-run.log" >&2; fail "make run-build AD= failed"; }
refreshes=$(find "$out/frames" -name 'frame-*.png' -printf '%f\n' | sed 's/^frame-0*\([0-9]*\)\.png$/\1/' | sort -n | paste -sd,)
if [ -n "$refreshes" ]; then
  "$build_dir/bbs-intro-record" --quiet --refreshes "$refreshes" "$work/frames/" ||
    fail "$build_dir/bbs-intro-record --refreshes $refreshes failed"
  for f in "$out"/frames/frame-*.png; do
    cmp -s -- "$f" "$work/frames/$(basename "$f")" ||
      fail "$(basename "$f") of bbs-intro-record --ad in the fresh root differs from the one make run AD= records"
  done
else
  fail "the fresh root recorded no frames"
fi

step "the release: zips, the .ANS and the page in Chromium"
for z in "$out"/release/*.ZIP "$out/release/web.zip"; do
  [ -f "$z" ] || continue
  unzip -tq -- "$z" >"$work/unzip.log" 2>&1 || fail "unzip -t $(basename "$z"): $(tr '\n' ' ' <"$work/unzip.log")"
done
dos_zip=$(find "$out/release" -maxdepth 1 -name '*.ZIP' -print -quit)
if [ -n "$dos_zip" ]; then
  stem=$(basename "$dos_zip" .ZIP)
  unzip -l -- "$dos_zip" 2>/dev/null | grep -q 'FILE_ID.DIZ' || fail "$stem.ZIP holds no FILE_ID.DIZ"
  unzip -p -- "$dos_zip" "$stem.EXE" 2>/dev/null | cmp -s - "$out/AD.EXE" ||
    fail "$stem.ZIP's $stem.EXE is not the program bbs-intro-ad dos wrote"
  [ "$(tail -c 128 -- "$out/release/$stem.ANS" 2>/dev/null | head -c 7)" = SAUCE00 ] ||
    fail "$stem.ANS ends in no SAUCE record"
else
  fail "the release holds no DOS zip"
fi
if [ ! -d tests/web/node_modules/puppeteer-core ]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund --loglevel=error >"$work/npm.log" 2>&1 ||
    fail "npm ci in tests/web: $(tail -n 3 "$work/npm.log" | tr '\n' ' ')"
fi
# It prints a FAIL line of its own for each check that fails (status 1).
page_status=0
node tests/web/exported_page.mjs "$out/release/web" "$work/frames" "$(head -n 1 "$in/board.txt")" || page_status=$?
if [ $page_status -eq 1 ]; then
  failures=$((failures + 1))
elif [ $page_status -ne 0 ]; then
  fail "tests/web/exported_page.mjs could not check the exported page (status $page_status)"
fi

echo "fresh-package-ad: $((SECONDS - started)) s in all" >&2
[ $failures -eq 0 ] || { echo "fresh-package-ad: $failures checks failed" >&2; exit 1; }
echo "fresh-package-ad: the package's ad tool makes the build's ad, its recording, DOS program and page" >&2
