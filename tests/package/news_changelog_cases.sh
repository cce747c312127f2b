#!/usr/bin/env bash
# The package's changelog as packaging/news_changelog.cmake makes it from
# NEWS.md: this tree's NEWS.md gives a changelog dpkg reads back with this
# version on top, entries and items carry over, and a NEWS.md the script
# cannot read as entries, or whose newest entry is not this version, stops
# it with its reason.
#
#   tests/package/news_changelog_cases.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir=${1:?usage: news_changelog_cases.sh SOURCE_DIR VERSION}
version=${2:?usage: news_changelog_cases.sh SOURCE_DIR VERSION}
script=$source_dir/packaging/news_changelog.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

make_changelog() {  # make_changelog NEWS VERSION: status of the script, its messages in $work/log
  cmake -DNEWS="$1" -DOUTPUT="$work/changelog" -DPACKAGE=bbs-intro -DVERSION="$2" -DRELEASE=1 \
    "-DMAINTAINER=A Sysop <sysop@example.org>" -P "$script" >"$work/log" 2>&1
}

# This tree's own NEWS.md.
rm -f "$work/changelog"
if make_changelog "$source_dir/NEWS.md" "$version"; then
  got=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$got" = "$version-1" ] || fail "NEWS.md: dpkg reads version $got, expected $version-1"
  dpkg-parsechangelog -l "$work/changelog" -S Maintainer | grep -qx 'A Sysop <sysop@example.org>' ||
    fail "NEWS.md: the maintainer is not carried"
else
  fail "NEWS.md: no changelog made"
  sed 's/^/    /' "$work/log"
fi

# Two entries, an item over two lines.
cat >"$work/two.md" <<'NEWS'
# News

Anything before the first entry is left out.

## 2.1.0 (Fri, 25 Dec 2026)

- A change that takes
  two lines.
- Another.

## 2.0.0 (Mon, 21 Dec 2026)

- The first.
NEWS
rm -f "$work/changelog"
if make_changelog "$work/two.md" 2.1.0; then
  versions=$(dpkg-parsechangelog -l "$work/changelog" --format rfc822 --all -S Version | grep . | tr '\n' ' ')
  [ "$versions" = "2.1.0-1 2.0.0-1 " ] || fail "two entries: versions $versions"
  grep -qx '  \* A change that takes' "$work/changelog" && grep -qx '    two lines\.' "$work/changelog" ||
    fail "two entries: the item over two lines is not one changelog item"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Date)" = "Fri, 25 Dec 2026 12:00:00 +0000" ] ||
    fail "two entries: the newest date is $(dpkg-parsechangelog -l "$work/changelog" -S Date)"
  grep -q 'Anything before' "$work/changelog" && fail "two entries: the preamble is in the changelog"
else
  fail "two entries: no changelog made"
  sed 's/^/    /' "$work/log"
fi

# What stops it: NAME | NEWS text (\n for newlines) | VERSION | words its message has
while IFS='|' read -r name text want message; do
  [ -z "$name" ] && continue
  printf '%b\n' "$text" >"$work/bad.md"
  rm -f "$work/changelog"
  if make_changelog "$work/bad.md" "$want"; then
    fail "$name: the script went on"
  elif ! grep -q "$message" "$work/log"; then
    fail "$name: its message does not say \"$message\":"
    sed 's/^/    /' "$work/log"
  elif [ -e "$work/changelog" ]; then
    fail "$name: a changelog was written all the same"
  fi
done <<'CASES'
the newest entry another version|## 1.2.0 (Fri, 25 Dec 2026)\n\n- An item.|1.3.0|the newest entry is 1.2.0
a heading without a date|## 1.3.0\n\n- An item.|1.3.0|a heading that is not
a date that is no day|## 1.3.0 (25.12.2026)\n\n- An item.|1.3.0|a heading that is not
a line in an entry that is no item|## 1.3.0 (Fri, 25 Dec 2026)\n\nSome words.|1.3.0|neither an item
no entry at all|# News\n\nNothing yet.|1.3.0|has no entry
CASES

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "ok"
