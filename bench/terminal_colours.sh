#!/usr/bin/env bash
# The 256-colour terminal picture's error against the 24-bit one, beside
# chafa's 256-colour output of the same recorded frames (Debian package
# chafa): records the whole intro as frames and runs bench/terminal_colours
# on every STEP-th (default 10) at COLUMNS x ROWS cells (default 160 x 50).
# Goal: our mean error per cell at most 1.0 of chafa's.
#
#   bench/terminal_colours.sh [BUILD_DIR [STEP [COLUMNS ROWS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
step=${2:-10}
columns=${3:-160}
rows=${4:-50}
command -v chafa > /dev/null || { echo "no chafa: install the Debian package chafa" >&2; exit 1; }
[ -x "$build/bench/terminal_colours" ] || { echo "no $build/bench/terminal_colours: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bbs-intro-record" --quiet "$work/frames/"
"$build/bench/terminal_colours" "$work/frames" "$step" "$columns" "$rows"
