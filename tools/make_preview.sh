#!/usr/bin/env bash
# Regenerates docs/preview.png, the animated preview at the top of the README:
# the intro's first 25 seconds at 1x (the reveal and the message starting to
# scroll), an APNG written by bbs-intro-record. Builds the recorder first if
# needed. Extra arguments go to the recorder (e.g. --to 15, or
# --crop 320x100+0+100 to keep the lower half).
#
#   tools/make_preview.sh [BUILD_DIR] [RECORDER OPTION ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
[ -x "$build/bbs-intro-record" ] || { [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja; cmake --build "$build" --target bbs-intro-record; }
mkdir -p docs
"$build/bbs-intro-record" --quiet --force --to 25 "$@" docs/preview.png
size=$(stat -c %s docs/preview.png)
echo "docs/preview.png: $size bytes"
if [ "$size" -gt 2000000 ]; then
    echo "warning: over 2 MB; try a shorter --to or a --crop" >&2
fi
