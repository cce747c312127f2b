#!/usr/bin/env bash
# Checks what each folder may include: the layering the build is made of
# (docs/design.md). Every rule is an allow-list; a file's folder gives its
# layer, and a source file under platform/ in a folder of no layer is itself
# a breach, so a new folder is given a layer here before it can pass.
#
#   intro    intro/, effects/, data/, platform/dos.h: the freestanding
#            headers the intro needs, and each other's headers
#   machine  platform/machine/: the standard library without I/O, threads
#            or clocks, its own headers and dos.h
#   pure     platform/displays/headless/ and each display's pure folders
#            (scaler/, keys/, picture/, encoders/, probe/, timing/): as the machine,
#            plus SIMD intrinsics, the machine's headers and the headers of
#            the display's other pure folders
#   dos      platform/dos_hardware/: headers that need no library, dos.h,
#            intro.h
#   host     a display's own folder and link/, platform/host/,
#            platform/programs/: anything but another part's folder
#   other    everything else (the door, the recorder, the ad tool, the libraries, the
#            tools, the tests, the benches)
# In every layer an include is matched as the preprocessor does (spaces
# before and after the #), a quoted include never names a folder with "..",
# and window-system, terminal and signal headers appear only in the host
# layer, the door, the recorder, the ad tool, the tests and the benches.
#
#   scripts/check-boundaries.sh [ROOT]
#
# ROOT is the source tree (default: this checkout); its files come from git
# where ROOT is a git checkout, else from find. Prints one line per breach;
# exit status 0 clean, 1 a breach, 2 bad usage.
set -euo pipefail

case "${1-}" in
  -h | --help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac
[ $# -le 1 ] || { echo "usage: check-boundaries.sh [ROOT]" >&2; exit 2; }
root=${1:-"$(dirname "$0")/.."}
[ -d "$root" ] || { echo "check-boundaries: $root is not a folder" >&2; exit 2; }
cd "$root"

# The standard headers of each restricted layer.
intro_std='algorithm array bit cstddef cstdint cstring limits memory new numeric span string_view type_traits utility'
machine_std="$intro_std cmath compare concepts deque functional initializer_list iterator map optional set stdexcept string tuple unordered_map variant vector"
pure_std="$machine_std emmintrin.h immintrin.h"
dos_std='cstddef cstdint new span string_view'
# Window system, terminal and signals.
gui_pattern='^(SDL2?/|X11/|termios\.h$|signal\.h$|csignal$)'

# The pure folders of the displays.
pure_folders='platform/displays/headless
platform/displays/crt
platform/displays/window/scaler
platform/displays/window/keys
platform/displays/terminal/picture
platform/displays/terminal/encoders
platform/displays/terminal/keys
platform/displays/terminal/probe
platform/displays/web/timing
platform/displays/web/keys'
# The host folders of platform/.
host_folders='platform/host
platform/programs
platform/displays/window
platform/displays/terminal
platform/displays/terminal/link
platform/displays/web'

status=0
breach() {
  echo "$1:$2: $3 ($4)"
  status=1
}

in_list() {  # in_list WORD LIST
  local w
  for w in $2; do [[ "$w" == "$1" ]] && return 0; done
  return 1
}

layer_of() {
  local f=$1 dir
  dir=$(dirname "$f")
  case "$f" in
    intro/* | effects/* | data/* | platform/dos.h) echo intro; return ;;
    platform/machine/*) echo machine; return ;;
    platform/dos_hardware/*) echo dos; return ;;
    platform/*)
      if grep -qxF "$dir" <<<"$pure_folders"; then echo pure; return; fi
      if grep -qxF "$dir" <<<"$host_folders"; then echo host; return; fi
      echo none
      return
      ;;
  esac
  echo other
}

# The folder a pure file's display is in (platform/displays/NAME).
display_of() {
  local f=$1
  [[ "$f" =~ ^(platform/displays/[^/]+)/ ]] && echo "${BASH_REMATCH[1]}"
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" -ef . ]; then
  files=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' | sort -u)
else
  files=$(find . -mindepth 1 -type d \( -name 'build*' -o -name node_modules -o -name '.*' \) -prune -o -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print | sed 's|^\./||' | sort)
fi

# The quoted include NAME of file F, layer L: whether it names a header of a
# folder the layer may see.
quoted_allowed() {
  local f=$1 layer=$2 name=$3 dir folder
  dir=$(dirname "$f")
  case "$layer" in
    intro) [[ "$name" == dos.h || -f "intro/$name" || -f "effects/$name" || -f "data/$name" ]]; return ;;
    machine) [[ "$name" == dos.h || -f "$dir/$name" ]]; return ;;
    dos) [[ "$name" == dos.h || "$name" == intro.h || -f "$dir/$name" ]]; return ;;
    pure)
      [[ "$name" == dos.h || -f "platform/machine/$name" || -f "$dir/$name" ]] && return 0
      local display
      display=$(display_of "$f")
      while read -r folder; do
        [[ "$folder" == "$display"/* && -f "$folder/$name" ]] && return 0
      done <<<"$pure_folders"
      return 1
      ;;
  esac
  return 0
}

why_of() {
  case "$1" in
    intro) echo "the intro sees only dos.h, its own headers and the freestanding headers it needs" ;;
    machine) echo "the machine has no I/O, threads or clocks, and knows no display" ;;
    pure) echo "a display's pure code has no I/O, threads or clocks and sees only the machine and its own display's pure parts" ;;
    dos) echo "the DOS program is freestanding: headers that need no library, dos.h, intro.h" ;;
  esac
}

for f in $files; do
  layer=$(layer_of "$f")
  if [[ "$layer" == none ]]; then
    breach "$f" 1 "a source file in $(dirname "$f")/" "a folder of platform/ with no layer: give it one in scripts/check-boundaries.sh"
    continue
  fi
  # Lines of the form  # include ...  (block comments aside).
  n=0
  in_comment=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if ((in_comment)); then
      [[ "$line" == *'*/'* ]] && in_comment=0
      continue
    fi
    [[ "$line" =~ ^[[:space:]]*/\* && "$line" != *'*/'* ]] && { in_comment=1; continue; }
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*(.*)$ ]] || continue
    target=${BASH_REMATCH[1]}
    target=${target%%//*}
    target=${target%"${target##*[![:space:]]}"}
    if [[ "$target" =~ ^\<([^\>]+)\>$ ]]; then
      kind=system
      name=${BASH_REMATCH[1]}
    elif [[ "$target" =~ ^\"([^\"]+)\"$ ]]; then
      kind=quoted
      name=${BASH_REMATCH[1]}
    else
      kind=computed
      name=$target
    fi
    text="includes $target"

    if [[ "$kind" == quoted && ( "$name" == ../* || "$name" == */../* || "$name" == .. ) ]]; then
      breach "$f" "$n" "$text" "a quoted include names no folder with \"..\": link the library that exposes it"
      continue
    fi
    case "$layer" in
      intro | machine | pure | dos)
        case "$kind" in
          computed) breach "$f" "$n" "$text" "$(why_of "$layer")" ;;
          system)
            case "$layer" in
              intro) allowed=$intro_std ;;
              machine) allowed=$machine_std ;;
              pure) allowed=$pure_std ;;
              dos) allowed=$dos_std ;;
            esac
            if ! in_list "$name" "$allowed"; then
              # The window's keys are SDL key codes: SDL's key-code header only.
              [[ "$f" == platform/displays/window/keys/* && "$name" == SDL2/SDL_keycode.h ]] ||
                breach "$f" "$n" "$text" "$(why_of "$layer")"
            fi
            ;;
          quoted) quoted_allowed "$f" "$layer" "$name" || breach "$f" "$n" "$text" "$(why_of "$layer")" ;;
        esac
        ;;
      other)
        if [[ "$kind" == system && "$name" =~ $gui_pattern ]]; then
          case "$f" in
            record/* | adtool/* | door/* | tests/* | bench/*) ;;
            *) breach "$f" "$n" "$text" "only a display's host files, the players, the door, the recorder and the ad tool talk to the window system, terminal or signals" ;;
          esac
        fi
        ;;
    esac
  done <"$f"
done

exit $status
