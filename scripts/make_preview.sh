#!/usr/bin/env bash
# Regenerates the README's pictures, shown at 4:3 as the program shows them
# (960 x 720: each pixel 3 x 3, then smoothly from 600 rows to 720):
#   docs/preview.png      the intro's first 25 seconds (the reveal and the
#                         message starting to scroll), an animated PNG that
#                         loops, at 35 frames a second; viewers that do not
#                         animate PNG show its still, refresh 560 (the
#                         picture with the message going by)
#   docs/refresh-330.png  refresh 330 as a still (docs/design.md)
# Builds the recorder and preview_apng first if needed.
#
#   scripts/make_preview.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/bbs-intro-record" ] || [ ! -x "$build/art/preview/preview_apng" ]; then
    [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja
    cmake --build "$build" --target bbs-intro-record preview_apng
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$work/frames
"$build/bbs-intro-record" --quiet --to 25 "$frames/"
last=$(find "$frames" -name 'frame-*.png' | wc -l)
mkdir -p docs
"$build/art/preview/preview_apng" "$frames" 1 "$last" 2 560 docs/preview.png
"$build/art/preview/preview_apng" --still "$frames/frame-000330.png" docs/refresh-330.png
size=$(stat -c %s docs/preview.png)
echo "docs/preview.png: $size bytes, docs/refresh-330.png: $(stat -c %s docs/refresh-330.png) bytes"
if [ "$size" -gt 4000000 ]; then
    echo "warning: docs/preview.png is over 4 MB" >&2
fi
