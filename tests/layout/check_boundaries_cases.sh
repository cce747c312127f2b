#!/usr/bin/env bash
# The include checker (scripts/check-boundaries.sh) on a small tree of its
# own: a clean tree passes, and each breach added to it alone fails with a
# line naming the file.
#
#   tests/layout/check_boundaries_cases.sh CHECKER
set -euo pipefail
checker=${1:?usage: check_boundaries_cases.sh CHECKER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

put() {  # put FILE LINE...
  mkdir -p "$(dirname "$tree/$1")"
  printf '%s\n' "${@:2}" >"$tree/$1"
}

# A tree with a file in every layer, each including what its layer may.
clean_tree() {
  tree=$work/tree
  rm -rf "$tree"
  put platform/dos.h '#pragma once' '#include <cstdint>' '#include <span>'
  put intro/intro.h '#pragma once'
  put intro/intro.cpp '#include "intro.h"' '#include <algorithm>' '#include "dos.h"' '#include "effects.h"' '#include "builtin.h"'
  put effects/effects.h '#pragma once'
  put effects/scroller.cpp '#include <array>' '#include <cstdint>' '#include "effects.h"' \
    '/* an example:' '#include <cstdio>' '*/' '// #include <cstdio> in a comment'
  put data/builtin.h '#pragma once'
  put platform/machine/machine.h '#pragma once' '#include <deque>' '#include "colour.h"' '#include "dos.h"'
  put platform/machine/colour.h '#pragma once'
  put platform/host/console.h '#pragma once' '#include <cstdio>' '#include <csignal>' '#include "machine.h"'
  put platform/programs/main.cpp '#include <SDL2/SDL.h>' '#include "console.h"'
  put platform/displays/headless/headless.h '#pragma once' '#include "machine.h"'
  put platform/displays/window/window.h '#pragma once' '#include <memory>'
  put platform/displays/window/window_display.cpp '#include <SDL2/SDL.h>' '#include <X11/Xlib.h>' '#include "window.h"'
  put platform/displays/window/scaler/window_scaler.cpp '#  include <emmintrin.h>' '#include "colour.h"' '#include "window_scaler.h"'
  put platform/displays/window/scaler/window_scaler.h '#pragma once'
  put platform/displays/window/keys/window_keys.cpp '#include <SDL2/SDL_keycode.h>' '#include "machine.h"'
  put platform/displays/terminal/picture/picture.h '#pragma once' '#include <vector>'
  put platform/displays/terminal/encoders/encoder.h '#pragma once' '#include "picture.h"'
  put platform/displays/terminal/link/tty.cpp '#include <termios.h>' '#include <unistd.h>'
  put platform/dos_hardware/dos_hardware.cpp '#include <cstdint>' '#include "dos.h"' '#include "intro.h"'
  put record/main.cpp '#include <csignal>' '#include <cstdio>' '#include "png_write.h"'
  put image/png_write.cpp '#include <cstdio>' '#include <zlib.h>'
  put tools/font_gen.cpp '#include <ft2build.h>' '#include FT_FREETYPE_H'
  put tests/test_window.cpp '#include <X11/Xlib.h>'
}

# expect NAME STATUS FILE: the checker's status on the tree, and for a
# breach that its one line names FILE.
expect() {
  local name=$1 want=$2 file=${3-} got=0 out
  out=$("$checker" "$tree" 2>&1) || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL $name: status $got, expected $want"
    [ -n "$out" ] && sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  elif [ -n "$file" ] && { [ "$(wc -l <<<"$out")" -ne 1 ] || [[ "$out" != "$file:"* ]]; }; then
    echo "FAIL $name: expected one line naming $file, got:"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

clean_tree
expect "a tree with every layer's allowed includes passes" 0

# NAME | FILE | LINE added to it (a new file when there is none)
while IFS='|' read -r name file line; do
  [ -z "$name" ] && continue
  clean_tree
  if [ -f "$tree/$file" ]; then printf '%s\n' "$line" >>"$tree/$file"; else put "$file" "$line"; fi
  expect "$name" 1 "$file"
done <<'CASES'
the intro including a clock|effects/scroller.cpp|#include <chrono>
the intro including the C library's exit and environment|effects/scroller.cpp|#include <cstdlib>
the intro including stdio with spaces after the hash|effects/scroller.cpp|#  include <cstdio>
the intro including stdio with spaces before the hash|intro/intro.cpp|  # include <cstdio>
the intro including the machine|intro/intro.cpp|#include "machine.h"
the intro including a header by path|effects/scroller.cpp|#include "../platform/machine/machine.h"
the intro with a computed include|effects/scroller.cpp|#include HEADER
the machine including threads|platform/machine/machine.h|#include <mutex>
the machine including a clock|platform/machine/machine.h|#include <chrono>
the machine including stdio|platform/machine/machine.h|#include <cstdio>
the machine reaching into the host by path|platform/machine/machine.h|#include "../host/console.h"
the machine including the host's console by name|platform/machine/machine.h|#include "console.h"
a pure file including its own display's glue header|platform/displays/window/scaler/window_scaler.cpp|#include "window.h"
a new pure file including stdio|platform/displays/terminal/picture/layout.cpp|#include <cstdio>
a pure file including another display's pure header|platform/displays/terminal/encoders/encoder.h|#include "window_scaler.h"
a pure file including SDL beyond its key codes|platform/displays/window/keys/window_keys.cpp|#include <SDL2/SDL.h>
the headless display including threads|platform/displays/headless/headless.h|#include <thread>
a file in a folder of platform/ with no layer|platform/displays/sixel/sixel.cpp|#include <vector>
the DOS program including a hosted header|platform/dos_hardware/dos_hardware.cpp|#include <vector>
a library including SDL|image/png_write.cpp|#include <SDL2/SDL.h>
a library including termios|image/png_write.cpp|#include <termios.h>
the recorder reaching into another folder|record/main.cpp|#include "../image/png_write.h"
CASES

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
