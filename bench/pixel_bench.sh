#!/usr/bin/env bash
# The pixel encoders' bytes during the scroller (bench/pixel_bytes.cpp), and
# whole-frame sixel as the tools for pictures in terminals send it: img2sixel
# (libsixel-bin) of every tenth scroller refresh at 320 x 240.
#
#   bench/pixel_bench.sh [BUILD]      (default build)
set -euo pipefail
build=${1:-build}
[ -x "$build/bench/pixel_bytes" ] || { echo "pixel_bench: build $build/bench/pixel_bytes first" >&2; exit 2; }
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
"$build/bench/pixel_bytes" "$frames"
if command -v img2sixel >/dev/null; then
  total=0 count=0
  for f in "$frames"/*.png; do
    total=$((total + $(img2sixel -p 256 "$f" | wc -c)))
    count=$((count + 1))
  done
  awk -v t="$total" -v n="$count" 'BEGIN { printf "  %-26s %7.0f bytes/refresh  %8.1f KB/s\n", "img2sixel, whole refresh", t / n, t / n * 70.086 / 1000 }'
else
  echo "  (img2sixel not installed: apt-get install libsixel-bin)"
fi
