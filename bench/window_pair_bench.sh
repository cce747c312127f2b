#!/usr/bin/env bash
# Two builds of the player against each other: each on an Xvfb of its own,
# both during the scroller in the same seconds, each pinned (with its X
# server) to a core pair of its own, the pairs swapped every round so that a
# slower core weighs on both alike. Per round: each one's CPU, with and
# without its X server, and B over A; at the end the medians of B / A.
#
#   bench/window_pair_bench.sh A B [--rounds N] [--seconds S] [--size WxH]
#       [--cores "C1 C2"] [--args-a "ARG ..."] [--args-b "ARG ..."]
#
# A and B are bbs-intro programs (copies of two builds, or one build twice
# with other options: --args-b "--look crt"). --args-a, --args-b: their
# options, split at spaces. --cores: the first cores of the two pairs
# (default "4 6": cores 4 and 5, 6 and 7).
#
# Exit status: 0 done, 1 a program missing or failing, 2 bad arguments.
# Needs Xvfb, xdotool and taskset.
set -euo pipefail

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; }
rounds=10 seconds=5 size=960x720 cores="4 6"
programs=() args_a=() args_b=()
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --rounds) rounds=${2:?--rounds needs a count}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a count}; shift 2 ;;
    --size) size=${2:?--size needs WxH}; shift 2 ;;
    --cores) cores=${2:?--cores needs two numbers}; shift 2 ;;
    --args-a) read -r -a args_a <<<"${2?--args-a needs options}"; shift 2 ;;
    --args-b) read -r -a args_b <<<"${2?--args-b needs options}"; shift 2 ;;
    -*) echo "window_pair_bench: unknown argument $1 (see --help)" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
[ ${#programs[@]} = 2 ] || { echo "window_pair_bench: give two players, A and B (see --help)" >&2; exit 2; }
for n in "$rounds" "$seconds"; do
  case "$n" in '' | *[!0-9]* | 0) echo "window_pair_bench: not a positive count: $n" >&2; exit 2 ;; esac
done
case "$size" in [1-9]*x[1-9]*) ;; *) echo "window_pair_bench: not a size: $size" >&2; exit 2 ;; esac
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "window_pair_bench: $p is not a program" >&2; exit 1; }
done
for tool in Xvfb xdotool taskset; do
  command -v "$tool" >/dev/null || { echo "window_pair_bench: $tool is not installed" >&2; exit 1; }
done

w=${size%x*} h=${size#*x}
screen="$((w > 1280 ? w : 1280))x$((h > 1024 ? h : 1024))"
. "$(dirname "$0")/x11_bench_common.sh"
read_core_pairs "$cores"
programs=("$(as_path "${programs[0]}")" "$(as_path "${programs[1]}")")

echo "A: ${programs[0]} ${args_a[*]}; B: ${programs[1]} ${args_b[*]}; $size, $rounds rounds of $seconds s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  read -r da xa < <(start_xvfb 140 "$screen")
  pids+=("$xa")
  read -r db xb < <(start_xvfb $((da + 1)) "$screen")
  pids+=("$xb")
  if [ $((round % 2)) = 1 ]; then ca=$core_a cb=$core_b; else ca=$core_b cb=$core_a; fi
  taskset -pc $((ca + 1)) "$xa" >/dev/null
  taskset -pc $((cb + 1)) "$xb" >/dev/null
  DISPLAY=":$da" SDL_VIDEODRIVER= WAYLAND_DISPLAY= taskset -c "$ca" "${programs[0]}" "${args_a[@]}" >/dev/null 2>"$work/a.err" </dev/null &
  pa=$!
  pids+=("$pa")
  DISPLAY=":$db" SDL_VIDEODRIVER= WAYLAND_DISPLAY= taskset -c "$cb" "${programs[1]}" "${args_b[@]}" >/dev/null 2>"$work/b.err" </dev/null &
  pb=$!
  pids+=("$pb")
  for d in "$da" "$db"; do
    wid=$(find_window "$d" 10 --name '^Cobalt Lighthouse$')
    [ -n "$wid" ] || { echo "window_pair_bench: a player's window did not appear" >&2; cat "$work"/*.err >&2; exit 1; }
    DISPLAY=":$d" xdotool windowmove "$wid" 0 0 windowsize "$wid" "$w" "$h"
  done
  # The scroller starts about 1.4 s in.
  sleep 4
  a0=$(ticks "$pa"); b0=$(ticks "$pb"); x0=$(ticks "$xa"); y0=$(ticks "$xb"); t0=$(date +%s%N)
  sleep "$seconds"
  a1=$(ticks "$pa"); b1=$(ticks "$pb"); x1=$(ticks "$xa"); y1=$(ticks "$xb"); t1=$(date +%s%N)
  for p in "$pa" "$pb"; do
    kill -0 "$p" 2>/dev/null || { echo "window_pair_bench: a player ended early" >&2; cat "$work"/*.err >&2; exit 1; }
  done
  check_moved "player A" "$a0" "$a1"; check_moved "player B" "$b0" "$b1"
  check_moved "A's X server" "$x0" "$x1"; check_moved "B's X server" "$y0" "$y1"
  awk -v round="$round" -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v x=$((x1 - x0)) -v y=$((y1 - y0)) -v ns=$((t1 - t0)) 'BEGIN {
    k = 100 / ns
    printf "%3d  A %5.2f%%, with X %5.2f%%   B %5.2f%%, with X %5.2f%%   B / A %.3f, with X %.3f\n", round, a * k, (a + x) * k, b * k, (b + y) * k, b / a, (b + y) / (a + x)
    printf "%.4f\n", b / a >> "'"$work/alone"'"
    printf "%.4f\n", (b + y) / (a + x) >> "'"$work/with_x"'" }'
  stop_all
done
echo "B / A: $(median <"$work/alone") alone, $(median <"$work/with_x") with its X server (medians)"
