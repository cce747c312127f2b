#!/usr/bin/env bash
# The window display under Xvfb at the default size (960 x 720): CPU use
# during the scroller, the retrace intervals over 2000 refreshes, the time
# from start to the first presented frame, and peak memory.
#
#   bench/window_bench.sh [BUILD_DIR]      (default: build)
#
# Needs Xvfb and xdotool. The figures come from /proc and from the times the
# display logs (BBS_INTRO_WINDOW_LOG).
set -euo pipefail
build=${1:-build}
intro="$build/bbs-intro"
[ -x "$intro" ] || { echo "window_bench: $intro is not built" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
intro_pid=""
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number from :90 up.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# The host's busy and stolen share over the measurement: the figures depend on it.
host() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }
load_before=$(cut -d' ' -f1 /proc/loadavg)

start_ns=$(date +%s%N)
BBS_INTRO_WINDOW_LOG="$work/window.log" "$intro" >"$work/stdout" 2>"$work/stderr" </dev/null &
intro_pid=$!

# The scroller starts about 1.4 s in; measure CPU over 20 s of it.
sleep 3
cpu0=$(ticks "$intro_pid"); x0=$(ticks "$xvfb_pid"); t0=$(date +%s%N); h0=$(host)
sleep 20
cpu1=$(ticks "$intro_pid"); x1=$(ticks "$xvfb_pid"); t1=$(date +%s%N); h1=$(host)
# 2000 refreshes after the reveal need about 30 s from the start.
sleep 9.5
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$intro_pid/status")
threads=$(awk '/Threads/ {print $2}' "/proc/$intro_pid/status")
xdotool mousemove --window "$(xdotool search --name '^Cobalt Lighthouse$' | head -1)" 50 50 key space
status=0
wait "$intro_pid" || status=$?
intro_pid=""
[ "$status" -eq 0 ] || { echo "window_bench: bbs-intro ended with status $status" >&2; cat "$work/stderr" >&2; exit 1; }

elapsed_ns=$((t1 - t0))
echo "$h0 $h1" | awk -v before="$load_before" -v after="$(cut -d' ' -f1 /proc/loadavg)" -v cores="$(nproc)" '{
  total = $6 - $3
  printf "Host: load average %s to %s on %d cores; CPUs %.0f%% busy, %.1f%% stolen by the hypervisor\n", before, after, cores, 100 * ($4 - $1) / total, 100 * ($5 - $2) / total }'
awk -v a="$cpu0" -v b="$cpu1" -v xa="$x0" -v xb="$x1" -v hz="$hz" -v ns="$elapsed_ns" 'BEGIN {
  s = ns / 1e9
  printf "CPU during the scroller: %.2f%% of one core (Xvfb: %.2f%%), over %.1f s\n", 100 * (b - a) / hz / s, 100 * (xb - xa) / hz / s, s }'

# Start to first presented frame (the log is on the monotonic clock; its first
# line pairs that clock with the wall clock).
awk -v start="$start_ns" '
  /^clocks/ { offset = $3 - $2 }
  /^present/ && !seen { first = $3; seen = 1 }
  END { printf "Start to first presented frame: %.1f ms\n", (first + offset - start) / 1e6 }' "$work/window.log"

# Retrace intervals: the differences between consecutive wake-ups of
# refreshes 101 to 2101 (the scroller), so one late wake-up makes two
# intervals wrong (one long, one short); then how late the wake-ups were.
awk '/^wake/ && $2 >= 101 && $2 <= 2101 { print $4 }' "$work/window.log" >"$work/wakes"
count=$(wc -l <"$work/wakes")
[ "$count" -eq 2001 ] || { echo "window_bench: only $count refreshes logged" >&2; exit 1; }
awk 'NR > 1 { d = ($1 - p) / 1e6; print d } { p = $1 }' "$work/wakes" >"$work/intervals"
awk '{ s += $1 } END { m = s / NR; printf "Retrace interval over %d refreshes: mean %.4f ms (%+.4f%% of 14.2681 ms)\n", NR, m, 100 * (m - 14.268123) / 14.268123 }' "$work/intervals"
awk '{ e = $1 - 14.268123; if (e < 0) e = -e; print e }' "$work/intervals" | sort -g |
  awk '{ v[NR] = $1 } END { printf "Interval error: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n", v[int(NR * 0.5)], v[int(NR * 0.99)], v[NR] }'
awk '/^wake/ && $2 >= 101 && $2 <= 2101 { print ($4 - $3) / 1e6 }' "$work/window.log" | sort -g |
  awk '{ v[NR] = $1 } END { printf "Wake-up after deadline: median %.3f ms, 99th percentile %.3f ms\n", v[int(NR * 0.5)], v[int(NR * 0.99)] }'
awk '/^present/ && $2 >= 101 && $2 <= 2101 && $4 > 0 { n++ } END {
  printf "Refreshes of those 2001 that changed the picture and were sent to the window: %d\n", n }' "$work/window.log"
echo "Peak memory (VmHWM): $((peak_kb / 1024)) MiB ($peak_kb kB), threads: $threads"

# The scaler alone: worst cases, and the intro's own scroller refreshes with
# the caches warm and cold (a real refresh finds them cold).
if [ -x "$build/bench/window_scaler_bench" ]; then
  "$build/bench/window_scaler_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { printf "Scaler, %s: %s %s a refresh\n", $1, $2, $3 }'
fi
