#!/usr/bin/env bash
# How fast bbs-intro-record writes the whole intro, against real time (the
# intro's own length at 70.086 refreshes a second), and how big the outputs
# are. Goals: a frame directory at least 20 times faster than real time, an
# animated PNG at least 10 times. Best of RUNS runs (default 3).
#
#   bench/record_speed.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
recorder="$build/bbs-intro-record"
[ -x "$recorder" ] || { echo "no $recorder: build first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best() {   # best() OUTPUT [OPTION ...]: prints the best wall time in seconds
    local out=$1 t best_t=
    shift
    for _ in $(seq "$runs"); do
        rm -rf "${work:?}/$out"
        local start end
        start=$(date +%s.%N)
        "$recorder" --quiet "$@" "$work/$out"
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
    done
    echo "$best_t"
}

frames_t=$(best frames/)
refreshes=$(find "$work/frames" -name 'frame-*.png' | wc -l)
length=$(echo "$refreshes * 359200 / 25175000" | bc -l)
frames_size=$(du -sb "$work/frames" | cut -f1)
apng_t=$(best intro.png)
apng_size=$(stat -c %s "$work/intro.png")

printf 'intro: %d refreshes, %.2f s of machine time\n' "$refreshes" "$length"
printf 'frame directory: %6.3f s, %5.1f x real time (goal 20 x), %.1f MB in %d files\n' \
    "$frames_t" "$(echo "$length / $frames_t" | bc -l)" "$(echo "$frames_size / 1000000" | bc -l)" "$refreshes"
printf 'animated PNG:    %6.3f s, %5.1f x real time (goal 10 x), %.3f MB\n' \
    "$apng_t" "$(echo "$length / $apng_t" | bc -l)" "$(echo "$apng_size / 1000000" | bc -l)"
if command -v ffmpeg > /dev/null && [ "${VIDEO:-1}" = 1 ]; then
    runs=1
    mp4_t=$(best intro.mp4)
    printf 'MP4 (960x720):   %6.3f s, %5.1f x real time, %.3f MB (one run)\n' \
        "$mp4_t" "$(echo "$length / $mp4_t" | bc -l)" "$(echo "$(stat -c %s "$work/intro.mp4") / 1000000" | bc -l)"
fi
