#!/usr/bin/env bash
# Boots FLOPPY in Bochs (on a private Xvfb server: Debian's Bochs has no
# display-less GUI) and checks that what the program wrote to port E9h holds
# EXPECTED.
#
#   run_bochs.sh FLOPPY OUT EXPECTED
# Exits 0 when it does, 1 otherwise (the output follows), 2 on bad usage.
set -euo pipefail
. "$(dirname "$0")/private_xvfb.sh"
if [ $# -ne 3 ]; then
  echo "usage: run_bochs.sh FLOPPY OUT EXPECTED" >&2
  exit 2
fi
floppy=$1 out=$2 expected=$3
rm -rf "$out"
mkdir -p "$out"

cat >"$out/bochsrc" <<RC
megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: 1_44="$floppy", status=inserted
boot: floppy
display_library: x
port_e9_hack: enabled=1
log: $out/bochs.log
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
clock: sync=none, time0=local
cpu: model=bx_generic, count=1, ips=10000000
RC
# Debian builds Bochs with its debugger: go on at once, quit at the end.
printf 'c\nquit\n' >"$out/debugger.rc"

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM
start_private_xvfb "$out/xvfb.log" || exit 1

# The test ends Bochs through its shutdown port, which Bochs reports as a
# status of 1; the verdict is in the output.
timeout 120 bochs -q -f "$out/bochsrc" -rc "$out/debugger.rc" </dev/null >"$out/output.txt" 2>&1 || true
if grep -aqF "$expected" "$out/output.txt"; then
  grep -aF "$expected" "$out/output.txt" | cut -c1-100
  exit 0
fi
echo "run_bochs.sh: Bochs did not print \"$expected\"" >&2
grep -aE "big copies|boot:|dos:|fault|exit|PANIC|Shutdown" "$out/output.txt" | cut -c1-100 >&2 || tail -5 "$out/output.txt" >&2
exit 1
