#!/usr/bin/env bash
# Checks what each folder may include, the layering the build is made of:
#   intro/, effects/, data/   the standard library, dos.h and each other
#   platform/machine/         the standard library (no I/O) and dos.h
#   platform/displays/headless/, the pure display code (scaler, cells,
#   keys)                     nothing that talks to the host
#   platform/dos_hardware/    (the DOS program) freestanding headers, dos.h,
#                             intro.h; its host-side packer aside
#   host headers (SDL, X11, termios, signals, POSIX I/O) only in a display's
#   host file, platform/host/, the players and the recorder
# Prints one line per breach and exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
breach() {
  echo "$1: includes $2 ($3)"
  status=1
}

# Headers that reach the host: windowing, terminals, signals, processes, files.
host_pattern='^#include <(SDL2?/|X11/|termios\.h|signal\.h|csignal|unistd\.h|poll\.h|fcntl\.h|pthread\.h|spawn\.h|sys/|cstdio|stdio\.h|iostream|fstream|thread|filesystem)'

includes() { grep -hE '^#include ' "$1" || true; }

for f in $(git ls-files 'intro/*' 'effects/*' 'data/*' | grep -E '\.(h|cpp)$'); do
  while read -r line; do
    [[ -z "$line" ]] && continue
    case "$line" in
      '#include <'*)
        if [[ "$line" =~ $host_pattern ]]; then breach "$f" "$line" "the intro sees only dos.h"; fi ;;
      '#include "dos.h"' | '#include "builtin.h"' | '#include "effects.h"' | '#include "intro.h"') ;;
      *) breach "$f" "$line" "the intro sees only dos.h and its own headers" ;;
    esac
  done < <(includes "$f")
done

pure_files=$(git ls-files 'platform/machine/*' 'platform/displays/headless/*' \
  'platform/displays/window/window_scaler.*' 'platform/displays/window/presenter.h' 'platform/displays/terminal/picture/*' \
  'platform/displays/terminal/encoders/*' 'platform/displays/terminal/keys/*' 'platform/displays/web/web_timing.*' \
  'platform/displays/web/web_keys.*' | grep -E '\.(h|cpp)$')
for f in $pure_files; do
  while read -r line; do
    [[ -z "$line" ]] && continue
    if [[ "$line" =~ $host_pattern ]]; then breach "$f" "$line" "no host I/O in the machine or a display's pure code"; fi
  done < <(includes "$f")
done

# The machine includes only its own headers and dos.h.
for f in $(git ls-files 'platform/machine/*' | grep -E '\.(h|cpp)$'); do
  while read -r line; do
    [[ "$line" =~ ^#include\ \"(.*)\"$ ]] || continue
    name=${BASH_REMATCH[1]}
    [[ "$name" == dos.h || -f "platform/machine/$name" ]] || breach "$f" "$line" "the machine knows no display"
  done < <(includes "$f")
done

# The DOS program runs with no library: only headers that need none.
for f in $(git ls-files 'platform/dos_hardware/*' | grep -E '\.(h|cpp)$' | grep -v 'pack_data\.cpp$'); do
  while read -r line; do
    [[ -z "$line" ]] && continue
    case "$line" in
      '#include <cstddef>' | '#include <cstdint>' | '#include <new>' | '#include <span>' | \
        '#include <string_view>' | '#include "dos.h"' | '#include "intro.h"') ;;
      *) breach "$f" "$line" "the DOS program is freestanding: headers that need no library, dos.h, intro.h" ;;
    esac
  done < <(includes "$f")
done

# SDL, X11, termios and signal headers: displays' host files, host services,
# the players, the recorder and bbs-intro-ad (and the tests, which drive
# them, and the X11 floor client the window's bench measures it against).
gui_pattern='^#include <(SDL2?/|X11/|termios\.h|signal\.h|csignal)'
for f in $(git ls-files '*.h' '*.cpp' | grep -vE '^(tests|tools/art)/'); do
  case "$f" in
    platform/displays/window/window_keys.*) allowed='^#include <SDL2/SDL_keycode\.h>' ;;
    platform/displays/window/window_display.cpp | platform/displays/window/present_*.cpp | \
      platform/displays/terminal/link/* | platform/host/* | platform/programs/* | record/* | adtool/* | \
      bench/x11_floor.cpp) continue ;;
    *) allowed='^$' ;;
  esac
  while read -r line; do
    [[ -z "$line" ]] && continue
    if [[ "$line" =~ $gui_pattern && ! "$line" =~ $allowed ]]; then
      breach "$f" "$line" "only a display's host file or a program talks to the window system, terminal or signals"
    fi
  done < <(includes "$f")
done

exit $status
