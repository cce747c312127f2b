#!/usr/bin/env bash
# Runs INTRO.EXE once in DOSBox on a private Xvfb server and leaves in OUT:
#   frames.raw   (intro runs) the captured refreshes decoded by ffmpeg, each
#                64000 palette indices then 256 four-byte palette entries
#   SCREEN.BIN   the text screen, cursor and mode after the program (SCREEN.COM)
#   c/ST0, ST1, ST2  a folder the batch makes for ERRORLEVEL 0, 1, 2 or more
#   c/OUT.TXT    (the redirected modes) the program's standard output
#   dosbox.log   DOSBox's own output
#
#   run_dosbox.sh MODE EXE SCREEN_COM OUT CYCLES [SCROLL_SECONDS [KEY] | ARGUMENT]
# MODE is "intro" (capture from the start, KEY, a space unless given as
# xdotool names it, after SCROLL_SECONDS of scroller), "picture" (the same
# after PICTURE.COM, beside SCREEN_COM, has left mode 13h with a picture),
# "loadfix" (most of conventional memory taken first, no keys),
# "loadfix_redirected" (the same, INTRO >OUT.TXT), "redirected" (INTRO
# >OUT.TXT, no keys) or "argument" (INTRO ARGUMENT, no keys: letters,
# digits, / ? and - only).
# Exits 0 when DOSBox ran to its end, 1 otherwise (one line says why).
set -euo pipefail
. "$(dirname "$0")/private_xvfb.sh"
if [ $# -lt 5 ]; then
  echo "usage: run_dosbox.sh MODE EXE SCREEN_COM OUT CYCLES [SCROLL_SECONDS [KEY] | ARGUMENT]" >&2
  exit 2
fi
mode=$1 exe=$2 screen_com=$3 out=$4 cycles=$5 scroll_seconds=${6:-4} argument=${6:-} end_key=${7:-space}
case "$mode" in intro | picture | loadfix | loadfix_redirected | redirected | argument) ;; *) echo "run_dosbox.sh: unknown mode $mode" >&2; exit 2 ;; esac
[ "$mode" = argument ] || argument=
case "$argument" in *[!A-Za-z0-9/?-]*) echo "run_dosbox.sh: the argument may hold letters, digits, / ? and -" >&2; exit 2 ;; esac
case "$cycles" in '' | *[!0-9]*) echo "run_dosbox.sh: cycles must be a number" >&2; exit 2 ;; esac

rm -rf "$out"
mkdir -p "$out/c" "$out/capture"
cp "$exe" "$out/c/INTRO.EXE"
cp "$screen_com" "$out/c/SCREEN.COM"

# Of the 632 KiB this configuration leaves free, LOADFIX takes 432: the
# image (192 KiB with its unpacked data) still loads, its 16000-byte heap
# block no longer fits. (LOADFIX's own status would hide the program's if it
# ran the program; it keeps the memory until "LOADFIX -f".)
case "$mode" in
  # PAUSE holds the program back until the capture runs.
  intro) run_lines=$'PAUSE\nINTRO.EXE' ;;
  picture)
    cp "$(dirname "$screen_com")/PICTURE.COM" "$out/c/PICTURE.COM"
    run_lines=$'PAUSE\nPICTURE.COM\nINTRO.EXE'
    ;;
  argument) run_lines="INTRO.EXE $argument" ;;
  redirected) run_lines='INTRO.EXE >OUT.TXT' ;;
  loadfix) run_lines=$'LOADFIX -432 >NUL\nINTRO.EXE' ;;
  loadfix_redirected) run_lines=$'LOADFIX -432 >NUL\nINTRO.EXE >OUT.TXT' ;;
esac
interactive=false
case "$mode" in intro | picture) interactive=true ;; esac

cat >"$out/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
captures=$out/capture
memsize=16
[render]
frameskip=0
aspect=false
scaler=none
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
mount c "$out/c" >NUL
c:
$run_lines
IF ERRORLEVEL 2 MD ST2
IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 MD ST1
IF NOT ERRORLEVEL 1 MD ST0
SCREEN.COM
exit
CONF

xvfb_pid= dosbox_pid=
cleanup() {
  [ -n "$dosbox_pid" ] && kill "$dosbox_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_private_xvfb "$out/xvfb.log" || exit 1
export SDL_AUDIODRIVER=dummy

dosbox -conf "$out/dosbox.conf" -noconsole </dev/null >"$out/dosbox.log" 2>&1 &
dosbox_pid=$!

if $interactive; then
  window=$(timeout 20 xdotool search --sync --onlyvisible --class dosbox | head -1) ||
    { echo "run_dosbox.sh: no DOSBox window" >&2; exit 1; }
  sleep 1
  # Xvfb turns the chord from XTEST into a console switch unless it goes to
  # the window itself.
  xdotool key --window "$window" ctrl+alt+F5 2>/dev/null
  sleep 0.5
  xdotool key --window "$window" space 2>/dev/null
  sleep "$scroll_seconds"
  xdotool key --window "$window" "$end_key" 2>/dev/null
fi

for _ in $(seq 600); do
  kill -0 "$dosbox_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$dosbox_pid" 2>/dev/null; then
  echo "run_dosbox.sh: DOSBox did not finish within a minute" >&2
  exit 1
fi
wait "$dosbox_pid" || true
dosbox_pid=
cp "$out/c/SCREEN.BIN" "$out/" 2>/dev/null || true

if $interactive; then
  # The capture of the 320 x 200 refreshes (the text-mode ones before and
  # after go to files of their own).
  for avi in "$out"/capture/*.avi; do
    [ -e "$avi" ] || break
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$avi")
    if [ "$size" = "320,200" ]; then
      ffmpeg -v error -i "$avi" -f rawvideo -pix_fmt pal8 "$out/frames.raw"
      break
    fi
  done
  [ -s "$out/frames.raw" ] || { echo "run_dosbox.sh: no 320 x 200 capture" >&2; exit 1; }
fi
