# Sourced by the window benches (window_floor_bench.sh, window_pair_bench.sh):
# a scratch folder in $work, the processes started kept in pids and ended
# with the script (or at once with stop_all), Xvfb servers of their own, the
# CPU a process has used, a window found by xdotool, the core pairs of
# --cores, programs named as paths, and medians.
work=$(mktemp -d)
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# An Xvfb on the first free display from :$1 up, its screen $2 (WxH);
# prints "display pid".
start_xvfb() {
  local n=$1
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "$2"x24 -nolisten tcp -noreset >"$work/xvfb$n.log" 2>&1 &
  local pid=$!
  for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  [ -e "/tmp/.X11-unix/X$n" ] || { echo "$(basename "$0" .sh): Xvfb :$n did not start" >&2; return 1; }
  echo "$n $pid"
}
# CPU time of every thread of a process, in nanoseconds (the scheduler's own
# count: finer than the clock ticks of /proc/PID/stat), summed in the
# shell's 64-bit integers (awk's printf "%d" stops at 2^31 - 1 ns, 2.1 s).
# Nothing is printed for a process that has gone.
ticks() {
  local sum=0 found= run rest f
  for f in /proc/"$1"/task/*/schedstat; do
    read -r run rest 2>/dev/null <"$f" || continue
    sum=$((sum + run))
    found=1
  done
  [ -n "$found" ] && echo "$sum"
  return 0
}
# Ends the script when a CPU counter did not move between two readings:
# "NAME BEFORE AFTER". A process that ran the whole time always used some.
check_moved() {
  if [ -z "$2" ] || [ -z "$3" ] || [ "$3" -le "$2" ]; then
    echo "$(basename "$0" .sh): the CPU counter of $1 did not move (${2:-none} to ${3:-none}): the numbers would be wrong" >&2
    exit 1
  fi
}
# The first window on display :$1 that `xdotool search --sync ${@:3}` finds
# within $2 seconds; nothing when none does (never a failure that set -e
# would end the script on before its caller can say what is missing).
find_window() {
  local display=$1 seconds=$2
  shift 2
  DISPLAY=":$display" timeout "$seconds" xdotool search --sync "$@" | head -1 || true
}
# Reads "C1 C2" ($1) into core_a and core_b, the first cores of two core
# pairs; anything else ends the script with status 2.
read_core_pairs() {
  local extra
  read -r core_a core_b extra <<<"$1"
  for n in "$core_a" "$core_b"; do
    case "$n" in '' | *[!0-9]*) echo "$(basename "$0" .sh): --cores needs two numbers" >&2; exit 2 ;; esac
  done
  [ -z "${extra:-}" ] || { echo "$(basename "$0" .sh): --cores needs two numbers" >&2; exit 2; }
}
# $1 as a path to run: a bare name is a file in this folder, as [ -x ] found
# it, not a command looked up in PATH.
as_path() { case "$1" in */*) echo "$1" ;; *) echo "./$1" ;; esac; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
