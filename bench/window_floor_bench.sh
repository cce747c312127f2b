#!/usr/bin/env bash
# The window display against the floor of X11: the player during the
# scroller and the floor client (x11_floor: a shared image put 70.086 times a
# second, nothing else), each on an Xvfb of its own, measured in the same
# seconds. Per round and as medians over the rounds: the player's CPU, its X
# server's, the floor's (client and server) and the ratio of the two sums.
#
#   bench/window_floor_bench.sh [--build DIR] [--intro PLAYER] [--rounds N]
#       [--seconds S] [--sizes "960x720 1920x1440 ..."] [--rects K]
#
# (--intro: another build's bbs-intro, measured against the same floor.)
#
# The player's window is moved to 0,0 and sized with xdotool (at its default
# place the largest size runs off the screen). The floor puts what the
# scroller changes a refresh, 13,407 pixels at 960 x 720 and in proportion to
# the area at other sizes, in K rectangles (default 1).
#
# Exit status: 0 done, 1 a program missing or failing, 2 bad arguments.
# Needs Xvfb and xdotool.
set -euo pipefail

build=build
rounds=5
seconds=10
sizes="960x720 1920x1440 2880x2160"
rects=1
intro=""
usage() { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --intro) intro=${2:?--intro needs a program}; shift 2 ;;
    --rounds) rounds=${2:?--rounds needs a count}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a count}; shift 2 ;;
    --sizes) sizes=${2:?--sizes needs a list}; shift 2 ;;
    --rects) rects=${2:?--rects needs a count}; shift 2 ;;
    *) echo "window_floor_bench: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$rounds" "$seconds" "$rects"; do
  case "$n" in '' | *[!0-9]* | 0) echo "window_floor_bench: not a positive count: $n" >&2; exit 2 ;; esac
done
for size in $sizes; do
  case "$size" in [1-9]*x[1-9]*) ;; *) echo "window_floor_bench: not a size: $size" >&2; exit 2 ;; esac
done
intro=${intro:-$build/bbs-intro}
floor="$build/bench/x11_floor"
for p in "$intro" "$floor"; do
  [ -x "$p" ] || { echo "window_floor_bench: $p is not built" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_floor_bench: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# An Xvfb on the first free display from :$1 up, its screen $2; prints "display pid".
start_xvfb() {
  local n=$1
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "$2"x24 -nolisten tcp -noreset >"$work/xvfb$n.log" 2>&1 &
  local pid=$!
  for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  [ -e "/tmp/.X11-unix/X$n" ] || { echo "window_floor_bench: Xvfb :$n did not start" >&2; return 1; }
  echo "$n $pid"
}
# CPU time of every thread of a process, in nanoseconds (the scheduler's own
# count: finer than the clock ticks of /proc/PID/stat).
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Host: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds of $seconds s a size"
printf '%-10s %5s %8s %8s %8s %8s %8s %6s\n' size round player its_X  player+X floor   floor+X ratio
for size in $sizes; do
  w=${size%x*} h=${size#*x}
  screen="$((w > 1280 ? w : 1280))x$((h > 1024 ? h : 1024))"
  bytes=$((13407 * 4 * w * h / (960 * 720)))
  : >"$work/ratios"
  : >"$work/players"
  : >"$work/floors"
  : >"$work/alone"
  for round in $(seq "$rounds"); do
    read -r dp xp < <(start_xvfb 90 "$screen")
    pids+=("$xp")
    read -r df xf < <(start_xvfb $((dp + 1)) "$screen")
    pids+=("$xf")
    DISPLAY=":$dp" SDL_VIDEODRIVER= WAYLAND_DISPLAY= "$intro" >"$work/stdout" 2>"$work/stderr" </dev/null &
    ip=$!
    pids+=("$ip")
    DISPLAY=":$df" "$floor" --size "$size" --bytes "$bytes" --rects "$rects" 2>"$work/floor.err" &
    fp=$!
    pids+=("$fp")
    wid=$(DISPLAY=":$dp" timeout 10 xdotool search --sync --name '^Cobalt Lighthouse$' | head -1)
    [ -n "$wid" ] || { echo "window_floor_bench: the player's window did not appear" >&2; cat "$work/stderr" >&2; exit 1; }
    DISPLAY=":$dp" xdotool windowmove "$wid" 0 0 windowsize "$wid" "$w" "$h"
    # The scroller starts about 1.4 s in.
    sleep 4
    i0=$(ticks "$ip"); x0=$(ticks "$xp"); f0=$(ticks "$fp"); y0=$(ticks "$xf"); t0=$(date +%s%N)
    sleep "$seconds"
    i1=$(ticks "$ip"); x1=$(ticks "$xp"); f1=$(ticks "$fp"); y1=$(ticks "$xf"); t1=$(date +%s%N)
    kill -0 "$ip" 2>/dev/null || { echo "window_floor_bench: the player ended early" >&2; cat "$work/stderr" >&2; exit 1; }
    kill -0 "$fp" 2>/dev/null || { echo "window_floor_bench: the floor client ended early" >&2; cat "$work/floor.err" >&2; exit 1; }
    awk -v size="$size" -v round="$round" -v ns=$((t1 - t0)) \
        -v i=$((i1 - i0)) -v x=$((x1 - x0)) -v f=$((f1 - f0)) -v y=$((y1 - y0)) 'BEGIN {
      k = 100 / ns
      ratio = (f + y) > 0 ? (i + x) / (f + y) : 0
      printf "%-10s %5d %7.2f%% %7.2f%% %7.2f%% %7.2f%% %7.2f%% %6.2f\n", size, round, i * k, x * k, (i + x) * k, f * k, (f + y) * k, ratio
      printf "%.4f\n", ratio >> "'"$work/ratios"'"
      printf "%.4f\n", (i + x) * k >> "'"$work/players"'"
      printf "%.4f\n", (f + y) * k >> "'"$work/floors"'"
      printf "%.4f\n", i * k >> "'"$work/alone"'" }'
    kill "$ip" "$fp" "$xp" "$xf" 2>/dev/null || true
    wait "$ip" "$fp" "$xp" "$xf" 2>/dev/null || true
    pids=()
  done
  printf '%-10s %5s %8s %8s %7.2f%% %8s %7.2f%% %6.2f  (medians)\n' "$size" all "" "" \
    "$(median <"$work/players")" "" "$(median <"$work/floors")" "$(median <"$work/ratios")"
  echo "$size $(median <"$work/players") $(median <"$work/alone")" >>"$work/sizes"
done
# The player's cost at the largest size against the smallest.
awk 'NR == 1 { first = $2; alone = $3; name = $1 } { last = $2; lalone = $3; lname = $1 } END {
  if (NR > 1 && first > 0 && alone > 0)
    printf "Player, %s / %s: %.2f alone, %.2f incl. its X server (medians)\n", lname, name, lalone / alone, last / first }' "$work/sizes"
