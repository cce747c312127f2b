#!/usr/bin/env bash
# A build for the package (INTRO_PACKAGE=ON, as `make install` and `make deb`
# configure it) stops at configure with one clear message when a part of the
# package cannot be built, and a build to play (`make run`) goes on without
# the ad tool where its libraries are missing. Each case configures the
# sources in a scratch folder of its own, a missing library faked with
# CMAKE_DISABLE_FIND_PACKAGE_<name>.
#   package_build_cases.sh SOURCE_DIR
# Exit status: 0 every case as expected, 1 one was not, 2 bad usage.
set -euo pipefail
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: package_build_cases.sh SOURCE_DIR" >&2; exit 2; }
source_dir=$1
scratch=$(mktemp -d -t bbs-intro-package-build-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0

# name | expected status (0 or 1) | text the output must hold | cache settings
cases=(
  "no libjpeg for the package|1|The package holds bbs-intro-ad, which needs libimagequant, libjpeg and FreeType|-DINTRO_PACKAGE=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON"
  "no recorder for the package|1|The package holds bbs-intro-record|-DINTRO_PACKAGE=ON -DINTRO_RECORDER=OFF"
  "no libjpeg to play|0|building without bbs-intro-ad|-DINTRO_PACKAGE=OFF -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON"
  "everything for the package|0|Generating done|-DINTRO_PACKAGE=ON"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name want text settings <<<"$c"
  n=$((n + 1))
  status=0
  # shellcheck disable=SC2086 # the settings are words
  out=$(cmake -S "$source_dir" -B "$scratch/$n" -G Ninja -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF $settings 2>&1) ||
    status=$?
  [ "$status" -ne 0 ] && status=1
  if [ "$status" != "$want" ] || ! grep -qF "$text" <<<"$(tr '\n' ' ' <<<"$out" | tr -s ' ')"; then
    echo "FAIL: $name: status $status (wanted $want), output:"
    printf '%s\n' "$out" | tail -n 15
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done
# The package build holds the DOS program too.
grep -q '^INTRO_PACKAGE:BOOL=ON' "$scratch/4/CMakeCache.txt" && [ -f "$scratch/4/build.ninja" ] &&
  grep -q 'dos/INTRO.EXE' "$scratch/4/build.ninja" || {
  echo "FAIL: the package build does not build the DOS program"
  failures=$((failures + 1))
}
[ $failures -eq 0 ]
