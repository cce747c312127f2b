#!/usr/bin/env bash
# The Debian package as `make deb` makes it (CPack, from the build's install
# rules) into a scratch folder: lintian finds no error in it, its
# dependencies are the ones dpkg-shlibdeps found, it holds the programs and
# their pages, and its programs are stripped.
#   check-deb.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d -t bbs-intro-deb-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >/dev/null
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
  echo "FAIL: cpack made ${#debs[@]} packages"
  exit 1
}
deb=${debs[0]}

# lintian: errors fail; what it says besides is shown.
lintian --fail-on error --allow-root "$deb" || fail "lintian found errors"

# Dependencies from the libraries linked: the C++ runtime at least, and
# SDL2 when the window player is in.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 zlib1g; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
if grep -q '^\./usr/share/applications/bbs-intro\.desktop$' <<<"$contents"; then
  [[ "$depends" == *libsdl2* ]] || fail "the window player is in, but Depends lacks SDL2: $depends"
fi
for f in ./usr/bin/bbs-intro ./usr/bin/bbs-intro-term ./usr/bin/bbs-intro-headless ./usr/bin/bbs-intro-door \
  ./usr/share/man/man6/bbs-intro.6.gz ./usr/share/man/man1/bbs-intro-door.1.gz ./usr/share/man/man5/bbs-intro-ad-format.5.gz \
  ./usr/share/doc/bbs-intro/copyright \
  ./usr/share/doc/bbs-intro/changelog.Debian.gz ./usr/share/bbs-intro/web/index.html \
  ./usr/share/bbs-intro/web/index.wasm ./usr/share/bbs-intro/web/bbs-intro-single.html; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done

# Stripped: no symbol table, no debugging sections.
dpkg-deb -x "$deb" "$scratch/root"
for bin in "$scratch"/root/usr/bin/*; do
  if readelf -S "$bin" | grep -qE '\.(symtab|debug_info)'; then fail "${bin##*/} is not stripped"; fi
done

[ $failures -eq 0 ] || exit 1
echo "$(basename "$deb"): lintian finds no error; Depends: $depends"
