#!/usr/bin/env bash
# How fast bbs-intro-record writes the whole intro, against real time (the
# intro's own length at 70.086 refreshes a second), and how big the outputs
# are; the animated PNG beside ffmpeg's red, green, blue APNG of the same
# frames (ffmpeg's palette APNG cannot hold the fade), and the WebM's
# quality against the frames (ffmpeg's PSNR and SSIM, in red, green, blue).
# Goals: a frame directory at least 20 times faster than real time, an
# animated PNG at least 10 times, at most 1.0 the size of ffmpeg's and 0.2
# its time; a WebM at least twice real time. Times are medians of RUNS runs
# (default 3); ffmpeg's APNG and the videos are run once unless RUNS_FFMPEG
# says more. VIDEO=0 leaves the videos out.
#
#   bench/record_speed.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
ffmpeg_runs=${RUNS_FFMPEG:-1}
recorder="$build/bbs-intro-record"
[ -x "$recorder" ] || { echo "no $recorder: build first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=25175000/359200

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

now() { date +%s.%N; }

# timed N OUTPUT COMMAND ...: runs COMMAND N times (OUTPUT removed before
# each), prints the median wall time in seconds.
timed() {
    local n=$1 out=$2 start
    shift 2
    for _ in $(seq "$n"); do
        rm -rf "${out:?}"
        start=$(now)
        "$@"
        echo "$(now) - $start" | bc -l
    done | median
}

record() { "$recorder" --quiet "$@"; }

frames_t=$(timed "$runs" "$work/frames" record "$work/frames/")
refreshes=$(find "$work/frames" -name 'frame-*.png' | wc -l)
length=$(echo "$refreshes * 359200 / 25175000" | bc -l)
frames_size=$(du -sb "$work/frames" | cut -f1)
apng_t=$(timed "$runs" "$work/intro.png" record "$work/intro.png")
apng_size=$(stat -c %s "$work/intro.png")

printf 'intro: %d refreshes, %.2f s of machine time\n' "$refreshes" "$length"
printf 'frame directory: %6.3f s, %5.1f x real time (goal 20 x), %.1f MB in %d files\n' \
    "$frames_t" "$(echo "$length / $frames_t" | bc -l)" "$(echo "$frames_size / 1000000" | bc -l)" "$refreshes"
printf 'animated PNG:    %6.3f s, %5.1f x real time (goal 10 x), %.3f MB\n' \
    "$apng_t" "$(echo "$length / $apng_t" | bc -l)" "$(echo "$apng_size / 1000000" | bc -l)"
command -v ffmpeg > /dev/null || { echo "no ffmpeg (Debian package ffmpeg): no comparison, no video"; exit 0; }

ffmpeg_apng() {
    ffmpeg -hide_banner -loglevel error -framerate "$rate" -i "$work/frames/frame-%06d.png" \
        -pix_fmt rgb24 -plays 1 -f apng "$work/ffmpeg.apng"
}
ffmpeg_t=$(timed "$ffmpeg_runs" "$work/ffmpeg.apng" ffmpeg_apng)
ffmpeg_size=$(stat -c %s "$work/ffmpeg.apng")
printf "ffmpeg's APNG:   %6.3f s, %.3f MB (red, green, blue, from the frame directory)\n" \
    "$ffmpeg_t" "$(echo "$ffmpeg_size / 1000000" | bc -l)"
printf "animated PNG / ffmpeg's: %.3f the size (goal at most 1.0), %.3f the time (goal at most 0.2)\n" \
    "$(echo "$apng_size / $ffmpeg_size" | bc -l)" "$(echo "$apng_t / $ffmpeg_t" | bc -l)"

[ "${VIDEO:-1}" = 1 ] || exit 0
# quality VIDEO FILTER: ffmpeg's psnr or ssim of VIDEO against the frames
# enlarged as the recorder enlarges them (960 x 720, nearest neighbour).
quality() {
    ffmpeg -hide_banner -i "$1" -framerate "$rate" -i "$work/frames/frame-%06d.png" -lavfi \
        "[0:v]format=gbrp,setpts=N/TB[a];[1:v]scale=960:720:flags=neighbor,format=gbrp,setpts=N/TB[b];[a][b]$2" \
        -f null - 2>&1 | grep -o "$3"
}
for kind in mp4 webm; do
    t=$(timed "$ffmpeg_runs" "$work/intro.$kind" record "$work/intro.$kind")
    printf '%-4s (960x720):  %6.3f s, %5.2f x real time%s, %.3f MB; PSNR %s dB, SSIM %s\n' "$kind" \
        "$t" "$(echo "$length / $t" | bc -l)" "$([ "$kind" = webm ] && echo ' (goal 2 x)')" \
        "$(echo "$(stat -c %s "$work/intro.$kind") / 1000000" | bc -l)" \
        "$(quality "$work/intro.$kind" psnr 'average:[0-9.inf]*' | cut -d: -f2)" \
        "$(quality "$work/intro.$kind" ssim 'All:[0-9.]*' | cut -d: -f2)"
done
