#!/usr/bin/env bash
# The recorder's monitor look against its sharp pixels: the whole intro as
# MP4 at --size, each way RUNS times (default 3), the two ways in turn so
# that the host's load weighs on both alike; the medians and CRT over sharp
# (goal: at most 1.5).
#
#   bench/crt_record_bench.sh [BUILD_DIR] [--size WxH]      (default: build, 960x720)
#
# Exit status: 0 done, 1 the recorder missing or failing, 2 bad arguments.
# Needs ffmpeg.
set -euo pipefail
build=build size=960x720
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --size) size=${2:?--size needs WxH}; shift 2 ;;
    -*) echo "crt_record_bench: unknown argument $1 (see --help)" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
runs=${RUNS:-3}
case "$runs" in '' | *[!0-9]* | 0) echo "crt_record_bench: RUNS is not a positive count: $runs" >&2; exit 2 ;; esac
recorder="$build/bbs-intro-record"
[ -x "$recorder" ] || { echo "crt_record_bench: $recorder is not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "crt_record_bench: ffmpeg is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds one recording takes.
timed() {
  local start
  rm -f "$work/intro.mp4"
  start=$(date +%s%N)
  "$recorder" --quiet --size "$size" "$@" "$work/intro.mp4" || { echo "crt_record_bench: the recorder failed" >&2; exit 1; }
  echo "($(date +%s%N) - $start) / 1000000000" | bc -l
}

echo "MP4 of the whole intro at $size, $runs runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  sharp=$(timed --look sharp)
  crt=$(timed --look crt)
  printf '%2d  sharp %6.2f s   crt %6.2f s   crt / sharp %.3f\n' "$run" "$sharp" "$crt" "$(echo "$crt / $sharp" | bc -l)"
  echo "$sharp" >>"$work/sharp"
  echo "$crt" >>"$work/crt"
done
s=$(median <"$work/sharp") c=$(median <"$work/crt")
printf 'medians: sharp %.2f s, crt %.2f s; crt / sharp %.3f (goal at most 1.5)\n' "$s" "$c" "$(echo "$c / $s" | bc -l)"
