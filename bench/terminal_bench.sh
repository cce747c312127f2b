#!/usr/bin/env bash
# The terminal display's figures at 160 x 50 cells (or COLUMNS ROWS):
#  - bytes written per refresh and the CPU time of scaling and encoding, for
#    the reveal, the scroller and a full-screen refresh (bench/terminal_bytes,
#    on the headless run: the same bytes a terminal receives), in 24-bit
#    colour as drawn (within each pixel's slack) and exact, and in 256 colours;
#  - the CPU use of the real program while it scrolls, as a share of one core,
#    from /proc while bbs-intro-term plays in a tmux pane of that size.
#
#   bench/terminal_bench.sh [BUILD_DIR [COLUMNS ROWS]]
set -euo pipefail
build=${1:-build}
columns=${2:-160}
rows=${3:-50}
program=$(realpath "$build/bbs-intro-term")

"$build/bench/terminal_bytes" "$columns" "$rows"

notes=$(mktemp -d)
socket="$notes/tmux"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$notes"; }
trap cleanup EXIT

# CPU ticks (user + system) of a process.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for depth in truecolor 256; do
  if [ "$depth" = truecolor ]; then colour=(COLORTERM=truecolor); else colour=(-u COLORTERM); fi
  tmux -S "$socket" -f /dev/null new-session -d -s bench -x "$columns" -y "$rows" -- \
    env -u DISPLAY -u WAYLAND_DISPLAY "${colour[@]}" "$program"
  pid=
  for _ in $(seq 100); do
    pid=$(pgrep -n -f -x -- "$program" || true)
    [ -n "$pid" ] && break
    sleep 0.05
  done
  [ -n "$pid" ] || { echo "the program did not start" >&2; exit 1; }
  sleep 2                       # past the reveal
  hz=$(getconf CLK_TCK)
  seconds=5
  before=$(ticks "$pid")
  sleep "$seconds"
  after=$(ticks "$pid")
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v d="$depth" -v c="$columns" -v r="$rows" \
    'BEGIN { printf "live, %s colour, %d x %d: scrolling uses %.1f%% of one core (%d ticks in %d s)\n", d == "truecolor" ? "24-bit" : "256", c, r, 100 * t / hz / s, t, s }'
  tmux -S "$socket" send-keys -t bench q
  sleep 1.5
  tmux -S "$socket" kill-server 2>/dev/null || true
done
