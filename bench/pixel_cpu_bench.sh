#!/usr/bin/env bash
# The terminal player's CPU in sixel against chafa's sending the recorded
# intro as sixel, in the same seconds, each in an xterm of its own (Debian's
# xterm as a VT340, 80 x 25 cells of 6 x 13 pixels, 16 colour registers
# raised to 256 by the player) on one Xvfb. chafa is given the scroller's
# refreshes as the recorder writes them (320 x 200 PNG frames), each shown
# for one refresh (1/70.086 s), at the player's picture size (54 x 19 cells).
# CPU is the scheduler's nanoseconds of each process's threads over the same
# seconds of the scroller; the xterms' own CPU is printed beside them.
#
#   bench/pixel_cpu_bench.sh [BUILD] [SECONDS]      (default build, 15)
#
# Needs Xvfb, xterm and chafa (Debian's packages xvfb, xterm, chafa).
set -euo pipefail
build=${1:-build}
seconds=${2:-15}
player="$build/bbs-intro-term"
recorder="$build/bbs-intro-record"
for p in "$player" "$recorder"; do
  [ -x "$p" ] || { echo "pixel_cpu_bench: build $p first" >&2; exit 2; }
done
case $seconds in '' | *[!0-9]*) echo "pixel_cpu_bench: SECONDS is a whole number" >&2; exit 2 ;; esac
for p in Xvfb xterm chafa; do
  command -v "$p" >/dev/null || { echo "pixel_cpu_bench: $p is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The scroller's refreshes from 2 s on, for as long as the measurement and
# the start before it take, and a little more.
"$recorder" --quiet --from 2 --to $((seconds + 6)) --level 0 "$work/frames/" >/dev/null

n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY COLORTERM TERM_PROGRAM KITTY_WINDOW_ID
export LC_ALL=C.UTF-8

# An xterm running a command that notes its process first; the xterm's
# process in $started.
in_xterm() {
  local name=$1 geometry=$2
  shift 2
  xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' -xrm 'XTerm*numColorRegisters: 16' -b 0 -fn 6x13 \
    -bg black -fg gray -geometry "80x25$geometry" \
    -e /bin/sh -c 'echo $$ > "$1"; shift; exec "$@" 2>/dev/null' sh "$work/$name.pid" "$@" \
    >/dev/null 2>&1 </dev/null &
  started=$!
  pids+=("$started")
}
in_xterm player +0+0 "$player"
player_xterm=$started
in_xterm chafa +500+0 chafa -f sixels -s 54x19 -d 0.014268 --animate off "$work"/frames/*.png
chafa_xterm=$started
for _ in $(seq 200); do [ -s "$work/player.pid" ] && [ -s "$work/chafa.pid" ] && break; sleep 0.05; done
chafa_started=$(date +%s%N)
player_pid=$(cat "$work/player.pid")
chafa_pid=$(cat "$work/chafa.pid")
frames=$(find "$work/frames" -name '*.png' | wc -l)

# Nanoseconds on a CPU of a process's threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

sleep 3  # into the scroller; chafa well under way
p0=$(cpu_ns "$player_pid"); c0=$(cpu_ns "$chafa_pid")
px0=$(cpu_ns "$player_xterm"); cx0=$(cpu_ns "$chafa_xterm"); t0=$(date +%s%N)
sleep "$seconds"
p1=$(cpu_ns "$player_pid"); c1=$(cpu_ns "$chafa_pid")
px1=$(cpu_ns "$player_xterm"); cx1=$(cpu_ns "$chafa_xterm"); t1=$(date +%s%N)
[ -d "/proc/$chafa_pid" ] || echo "pixel_cpu_bench: chafa ended before the measurement did (too few frames)" >&2
# How fast chafa got through its frames: at 70.086 a second it keeps pace.
for _ in $(seq 600); do [ -d "/proc/$chafa_pid" ] || break; sleep 0.1; done
chafa_ended=$(date +%s%N)

awk -v p=$((p1 - p0)) -v c=$((c1 - c0)) -v px=$((px1 - px0)) -v cx=$((cx1 - cx0)) -v t=$((t1 - t0)) \
  -v load="$(cut -d' ' -f1 /proc/loadavg)" -v frames="$frames" -v shown=$((chafa_ended - chafa_started)) 'BEGIN {
  printf "  over %.1f s of the scroller (load %s), %% of one core:\n", t / 1e9, load
  printf "  %-34s %6.2f %%  (its xterm %6.2f %%)\n", "bbs-intro-term, sixel", 100 * p / t, 100 * px / t
  printf "  %-34s %6.2f %%  (its xterm %6.2f %%)\n", "chafa -f sixels, a frame a refresh", 100 * c / t, 100 * cx / t
  printf "  %-34s %6.1f a second (%d frames in %.1f s)\n", "chafa showed", frames / (shown / 1e9), frames, shown / 1e9
  printf "  %-34s %6.3f\n", "player / chafa", (c > 0 ? p / c : 0)
  printf "  %-34s %6.3f\n", "player + xterm / chafa + xterm", (c + cx > 0 ? (p + px) / (c + cx) : 0)
}'
