#!/usr/bin/env bash
# The window display against the floor of X11: the player during the
# scroller and the floor client (x11_floor: a shared image put 70.086 times a
# second, nothing else), each on an Xvfb of its own, measured in the same
# seconds. Per round and as medians over the rounds: the player's CPU, its X
# server's, the floor's (client and server) and the ratio of the two sums;
# then the player's and the floor's cost at the last size over the first.
#
#   bench/window_floor_bench.sh [--build DIR] [--intro PLAYER] [--rounds N]
#       [--seconds S] [--sizes "960x720 1920x1440 ..."] [--rects K]
#       [--dosbox INTRO.EXE [--cycles C]] [--cores "C1 C2" | --no-pin]
#
# (--intro: another build's bbs-intro, measured against the same floor.)
# --dosbox: at 960x720 each round also runs DOSBox playing the DOS build of
# the intro (make dos), on a third Xvfb in the same seconds: a 960 x 720
# window (output=surface, scaler=normal3x, aspect=true), cycles fixed at C
# (default 20000, the least the DOS tests show keeping up with every refresh).
#
# The player and its X server run on one core pair, the floor client and its
# X server on another (cores C1 and C1+1, C2 and C2+1; default "4 6"), the
# pairs swapped every round so that a slower core weighs on both alike;
# DOSBox and its X server on the pair after C2's. --no-pin leaves every
# process free to run on any core.
#
# The player's window is moved to 0,0 and sized with xdotool (at its default
# place the largest size runs off the screen). The floor puts what the
# scroller changes a refresh, 13,407 pixels at 960 x 720 and in proportion to
# the area at other sizes, in K rectangles (default 1).
#
# Exit status: 0 done, 1 a program missing or failing, 2 bad arguments.
# Needs Xvfb, xdotool and taskset (and DOSBox 0.74 for --dosbox).
set -euo pipefail

build=build
rounds=5
seconds=10
sizes="960x720 1920x1440 2880x2160"
rects=1
intro=""
dosbox_exe=""
cycles=20000
cores="4 6"
pin=1
usage() { sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --intro) intro=${2:?--intro needs a program}; shift 2 ;;
    --rounds) rounds=${2:?--rounds needs a count}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a count}; shift 2 ;;
    --sizes) sizes=${2:?--sizes needs a list}; shift 2 ;;
    --rects) rects=${2:?--rects needs a count}; shift 2 ;;
    --dosbox) dosbox_exe=${2:?--dosbox needs INTRO.EXE}; shift 2 ;;
    --cycles) cycles=${2:?--cycles needs a count}; shift 2 ;;
    --cores) cores=${2:?--cores needs two numbers}; shift 2 ;;
    --no-pin) pin=0; shift ;;
    *) echo "window_floor_bench: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$rounds" "$seconds" "$rects" "$cycles"; do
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
for tool in Xvfb xdotool taskset; do
  command -v "$tool" >/dev/null || { echo "window_floor_bench: $tool is not installed" >&2; exit 1; }
done
if [ -n "$dosbox_exe" ]; then
  [ -f "$dosbox_exe" ] || { echo "window_floor_bench: $dosbox_exe is not there (make dos)" >&2; exit 1; }
  command -v dosbox >/dev/null || { echo "window_floor_bench: dosbox is not installed" >&2; exit 1; }
fi

. "$(dirname "$0")/x11_bench_common.sh"
read_core_pairs "$cores"
intro=$(as_path "$intro") floor=$(as_path "$floor")
core_d=$((core_b + 2))
any="0-$(($(nproc) - 1))"

if [ -n "$dosbox_exe" ]; then
  mkdir "$work/c"
  cp "$dosbox_exe" "$work/c/INTRO.EXE"
  # The intro and nothing else: no sound, no capture, no memory managers (the
  # DOS build wants real mode).
  cat >"$work/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
aspect=true
scaler=normal3x
[cpu]
core=normal
cputype=386
cycles=fixed $cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[dos]
ems=false
xms=false
umb=false
[autoexec]
@ECHO OFF
mount c "$work/c" >NUL
c:
INTRO.EXE
exit
CONF
fi

echo "Host: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds of $seconds s a size"
printf '%-10s %5s %8s %8s %8s %8s %8s %6s\n' size round player its_X  player+X floor   floor+X ratio
for size in $sizes; do
  w=${size%x*} h=${size#*x}
  screen="$((w > 1280 ? w : 1280))x$((h > 1024 ? h : 1024))"
  bytes=$((13407 * 4 * w * h / (960 * 720)))
  with_dosbox=""
  [ -n "$dosbox_exe" ] && [ "$size" = 960x720 ] && with_dosbox=1
  : >"$work/ratios"
  : >"$work/players"
  : >"$work/floors"
  : >"$work/alone"
  : >"$work/floor_alone"
  : >"$work/dosbox_alone"
  : >"$work/dosbox_all"
  : >"$work/dosbox_ratio_alone"
  : >"$work/dosbox_ratio_all"
  for round in $(seq "$rounds"); do
    read -r dp xp < <(start_xvfb 90 "$screen")
    pids+=("$xp")
    read -r df xf < <(start_xvfb $((dp + 1)) "$screen")
    pids+=("$xf")
    # Cores for the player, the floor client, DOSBox and their X servers.
    if [ $((round % 2)) = 1 ]; then cp=$core_a cf=$core_b; else cp=$core_b cf=$core_a; fi
    cpx=$((cp + 1)) cfx=$((cf + 1)) cd=$core_d cdx=$((core_d + 1))
    [ "$pin" = 1 ] || cp=$any cpx=$any cf=$any cfx=$any cd=$any cdx=$any
    taskset -pc "$cpx" "$xp" >/dev/null
    taskset -pc "$cfx" "$xf" >/dev/null
    if [ -n "$with_dosbox" ]; then
      read -r dd xd < <(start_xvfb $((df + 1)) "$screen")
      pids+=("$xd")
      taskset -pc "$cdx" "$xd" >/dev/null
      DISPLAY=":$dd" SDL_AUDIODRIVER=dummy taskset -c "$cd" dosbox -conf "$work/dosbox.conf" -noconsole </dev/null >"$work/dosbox.log" 2>&1 &
      dbp=$!
      pids+=("$dbp")
    fi
    DISPLAY=":$dp" SDL_VIDEODRIVER= WAYLAND_DISPLAY= taskset -c "$cp" "$intro" >"$work/stdout" 2>"$work/stderr" </dev/null &
    ip=$!
    pids+=("$ip")
    DISPLAY=":$df" taskset -c "$cf" "$floor" --size "$size" --bytes "$bytes" --rects "$rects" 2>"$work/floor.err" &
    fp=$!
    pids+=("$fp")
    wid=$(find_window "$dp" 10 --name '^Cobalt Lighthouse$')
    [ -n "$wid" ] || { echo "window_floor_bench: the player's window did not appear" >&2; cat "$work/stderr" >&2; exit 1; }
    DISPLAY=":$dp" xdotool windowmove "$wid" 0 0 windowsize "$wid" "$w" "$h"
    if [ -n "$with_dosbox" ]; then
      did=$(find_window "$dd" 20 --onlyvisible --class dosbox)
      [ -n "$did" ] || { echo "window_floor_bench: DOSBox's window did not appear" >&2; cat "$work/dosbox.log" >&2; exit 1; }
    fi
    # The scroller starts about 1.4 s in (DOSBox starts the intro within a
    # second of its window).
    sleep 4
    if [ -n "$with_dosbox" ]; then
      geometry=$(DISPLAY=":$dd" xdotool getwindowgeometry "$did" | awk '/Geometry/ { print $2 }')
      [ "$geometry" = 960x720 ] || { echo "window_floor_bench: DOSBox's window is $geometry, not 960x720" >&2; exit 1; }
    fi
    d0=0 z0=0 d1=0 z1=0
    [ -n "$with_dosbox" ] && { d0=$(ticks "$dbp"); z0=$(ticks "$xd"); }
    i0=$(ticks "$ip"); x0=$(ticks "$xp"); f0=$(ticks "$fp"); y0=$(ticks "$xf"); t0=$(date +%s%N)
    sleep "$seconds"
    [ -n "$with_dosbox" ] && { d1=$(ticks "$dbp"); z1=$(ticks "$xd"); }
    i1=$(ticks "$ip"); x1=$(ticks "$xp"); f1=$(ticks "$fp"); y1=$(ticks "$xf"); t1=$(date +%s%N)
    kill -0 "$ip" 2>/dev/null || { echo "window_floor_bench: the player ended early" >&2; cat "$work/stderr" >&2; exit 1; }
    kill -0 "$fp" 2>/dev/null || { echo "window_floor_bench: the floor client ended early" >&2; cat "$work/floor.err" >&2; exit 1; }
    if [ -n "$with_dosbox" ]; then
      kill -0 "$dbp" 2>/dev/null || { echo "window_floor_bench: DOSBox ended early" >&2; cat "$work/dosbox.log" >&2; exit 1; }
    fi
    check_moved player "$i0" "$i1"; check_moved "the player's X server" "$x0" "$x1"
    check_moved "the floor client" "$f0" "$f1"; check_moved "the floor's X server" "$y0" "$y1"
    [ -n "$with_dosbox" ] && { check_moved DOSBox "$d0" "$d1"; check_moved "DOSBox's X server" "$z0" "$z1"; }
    awk -v size="$size" -v round="$round" -v ns=$((t1 - t0)) -v dos="$with_dosbox" \
        -v i=$((i1 - i0)) -v x=$((x1 - x0)) -v f=$((f1 - f0)) -v y=$((y1 - y0)) \
        -v d=$((d1 - d0)) -v z=$((z1 - z0)) 'BEGIN {
      k = 100 / ns
      ratio = (f + y) > 0 ? (i + x) / (f + y) : 0
      printf "%-10s %5d %7.2f%% %7.2f%% %7.2f%% %7.2f%% %7.2f%% %6.2f\n", size, round, i * k, x * k, (i + x) * k, f * k, (f + y) * k, ratio
      printf "%.4f\n", ratio >> "'"$work/ratios"'"
      printf "%.4f\n", (i + x) * k >> "'"$work/players"'"
      printf "%.4f\n", (f + y) * k >> "'"$work/floors"'"
      printf "%.4f\n", i * k >> "'"$work/alone"'"
      printf "%.4f\n", f * k >> "'"$work/floor_alone"'"
      if (dos && d > 0) {
        printf "%-10s %5s   DOSBox %7.2f%%, its X %7.2f%%, both %7.2f%%; player / DOSBox %.3f alone, %.3f incl. X\n", \
          "", "", d * k, z * k, (d + z) * k, i / d, (i + x) / (d + z)
        printf "%.4f\n", d * k >> "'"$work/dosbox_alone"'"
        printf "%.4f\n", (d + z) * k >> "'"$work/dosbox_all"'"
        printf "%.4f\n", i / d >> "'"$work/dosbox_ratio_alone"'"
        printf "%.4f\n", (i + x) / (d + z) >> "'"$work/dosbox_ratio_all"'"
      } }'
    stop_all
  done
  printf '%-10s %5s %8s %8s %7.2f%% %8s %7.2f%% %6.2f  (medians)\n' "$size" all "" "" \
    "$(median <"$work/players")" "" "$(median <"$work/floors")" "$(median <"$work/ratios")"
  if [ -n "$with_dosbox" ]; then
    printf '%-10s DOSBox (cycles %s) %.2f%%, incl. its X %.2f%%; player / DOSBox %.3f alone, %.3f incl. X (medians of the pairs)\n' \
      "$size" "$cycles" "$(median <"$work/dosbox_alone")" "$(median <"$work/dosbox_all")" \
      "$(median <"$work/dosbox_ratio_alone")" "$(median <"$work/dosbox_ratio_all")"
  fi
  echo "$size $(median <"$work/players") $(median <"$work/alone") $(median <"$work/floors") $(median <"$work/floor_alone")" >>"$work/sizes"
done
# The cost at the largest size against the smallest, the player's and the
# floor's: the floor puts the changed pixels alone, so no window on this
# server grows less than it does.
awk 'NR == 1 { name = $1; for (i = 2; i <= 5; ++i) first[i] = $i } { lname = $1; for (i = 2; i <= 5; ++i) last[i] = $i } END {
  if (NR > 1 && first[2] > 0 && first[3] > 0 && first[4] > 0 && first[5] > 0) {
    printf "Player, %s / %s: %.2f alone, %.2f incl. its X server (medians)\n", lname, name, last[3] / first[3], last[2] / first[2]
    printf "Floor,  %s / %s: %.2f alone, %.2f incl. its X server (medians)\n", lname, name, last[5] / first[5], last[4] / first[4]
  } }' "$work/sizes"
