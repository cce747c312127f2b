#!/usr/bin/env bash
# Runs a command in a throw-away copy of a minimal Debian 12 root, the way a
# new user's machine starts: debootstrap's minbase with make, git and
# ca-certificates, nothing else. The command runs as root in a clone of this
# checkout's HEAD (at /src), with /proc and /dev mounted, no display and no
# terminal.
#
#   scripts/fresh-root.sh [--copy FILE]... [--out DIR] NAME COMMAND
#
# --copy puts a file from the host into the copy's /root/ first (a package to
# install, say), so the command can use it without the root having built it.
# --out brings what the command left in the copy's /root/out back to the
# host as DIR (which must not exist yet), whatever the command's status, so
# the host can check what the root made.
#
# The minimal root is made once and kept in build-fresh/root (delete the
# folder to make it again); each run works in its own overlay on top of it,
# so the cached root stays untouched. The run's output goes to
# build-fresh/NAME.log. Exit status: the command's, or 3 when the root cannot
# be made or mounted. Needs root and debootstrap.
set -euo pipefail

usage() {
  echo "usage: scripts/fresh-root.sh [--copy FILE]... [--out DIR] NAME COMMAND" >&2
  exit 2
}
copies=()
out=
while [ "${1:-}" = --copy ] || [ "${1:-}" = --out ]; do
  if [ "$1" = --copy ]; then
    [ $# -ge 2 ] && [ -f "$2" ] || { echo "fresh-root: --copy needs a file" >&2; exit 2; }
    copies+=("$2")
  else
    [ $# -ge 2 ] && [ -n "$2" ] || { echo "fresh-root: --out needs a folder" >&2; exit 2; }
    [ ! -e "$2" ] && [ ! -L "$2" ] || { echo "fresh-root: --out $2: is there already" >&2; exit 2; }
    out=$2
  fi
  shift 2
done
[ $# -eq 2 ] || usage
case "$1" in
  '' | *[!A-Za-z0-9_-]*) echo "fresh-root: NAME must be letters, digits, - or _" >&2; exit 2 ;;
esac
name=$1
command=$2
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: must run as root (chroot and mounts)" >&2; exit 3; }
command -v debootstrap >/dev/null || { echo "fresh-root: debootstrap is not installed" >&2; exit 3; }

top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cache=$top/build-fresh
base=$cache/root
run=$cache/$name
log=$cache/$name.log
suite=bookworm
mkdir -p "$cache"

# The Debian archive apt's own sources name, as plain sources.list lines for
# the suite and its updates and security suites (deb822 stanzas and one-line
# entries alike; other vendors' sources are left out).
debian_sources() {
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk -v RS= -v suite="$suite" '
        {
          uris = ""; suites = ""; comps = ""
          n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            if (lines[i] ~ /^URIs:/) uris = substr(lines[i], 6)
            else if (lines[i] ~ /^Suites:/) suites = substr(lines[i], 8)
            else if (lines[i] ~ /^Components:/) comps = substr(lines[i], 12)
            else if (lines[i] ~ /^Enabled: *no/) uris = ""
          }
          ns = split(suites, s, " "); nu = split(uris, u, " ")
          for (j = 1; j <= ns; j++)
            if (s[j] == suite || s[j] == suite "-updates" || s[j] == suite "-security")
              for (k = 1; k <= nu; k++) print "deb " u[k] " " s[j] " " comps
        }' "$f"
    done
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
      sed -e 's/\[[^]]*\]//' |
      awk -v suite="$suite" '$1 == "deb" && ($3 == suite || $3 == suite "-updates" || $3 == suite "-security") { $1 = "deb"; print }'
  } | tr -s ' ' | sort -u
}

sources=$(debian_sources)
mirror=$(awk -v suite="$suite" '$3 == suite && !found { print $2; found = 1 }' <<<"$sources")
[ -n "$mirror" ] || { echo "fresh-root: apt's sources name no Debian $suite archive" >&2; exit 3; }

if [ ! -e "$base/.complete" ]; then
  rm -rf "$base"
  echo "fresh-root: making a minimal Debian $suite root from $mirror" >&2
  if ! debootstrap --variant=minbase --include=make,git,ca-certificates "$suite" "$base" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    echo "fresh-root: debootstrap failed (see build-fresh/debootstrap.log)" >&2
    exit 3
  fi
  printf '%s\n' "$sources" >"$base/etc/apt/sources.list"
  touch "$base/.complete"
fi

merged=$run/merged
cleanup() {
  set +e
  if mountpoint -q "$merged" 2>/dev/null; then
    umount -R "$merged" 2>/dev/null || umount -R -l "$merged"
  fi
  # Only a copy that no longer has anything mounted in it is removed.
  if ! findmnt -rn -o TARGET | grep -q "^$run/"; then
    rm -rf "$run"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cleanup
mkdir -p "$run/upper" "$run/work" "$merged"
if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$merged" 2>/dev/null; then
  # No overlayfs here: a full copy instead.
  cp -a "$base/." "$merged/"
fi
mount -t proc proc "$merged/proc" || exit 3
mount --rbind /dev "$merged/dev" || exit 3
mount --make-rslave "$merged/dev"
cp /etc/resolv.conf "$merged/etc/resolv.conf"
# The certificate authorities this host adds to Debian's (a site's own, for
# its proxy say), as a new machine of the same site has them: https clients
# in the root (npm for the browser tests) trust what the host trusts.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$merged/usr/local/share/ca-certificates/"
  chroot "$merged" update-ca-certificates >/dev/null 2>&1 || true
fi
git clone -q "$top" "$merged/src"
for f in "${copies[@]}"; do
  cp -- "$f" "$merged/root/"
done

echo "fresh-root: $name: $command" >&2
set +e
chroot "$merged" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  bash -c "cd /src && $command" </dev/null >"$log" 2>&1
status=$?
set -e
if [ -n "$out" ] && [ -d "$merged/root/out" ] && [ ! -L "$merged/root/out" ]; then
  # Plain copies: nothing the root made is followed out of the copy.
  cp -R --no-dereference --preserve=mode,timestamps -- "$merged/root/out" "$out" ||
    { echo "fresh-root: could not copy the root's /root/out to $out" >&2; [ $status -ne 0 ] || status=3; }
fi
if [ $status -ne 0 ]; then
  echo "fresh-root: $name failed with status $status; the last lines of build-fresh/$name.log:" >&2
  tail -n 40 "$log" >&2
else
  echo "fresh-root: $name passed" >&2
fi
exit $status
