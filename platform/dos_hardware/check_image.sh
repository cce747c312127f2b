#!/usr/bin/env bash
# Fails when the code of a linked DOS image (or any 16-bit object) holds an
# instruction it must not run:
#   - a string instruction with 16-bit addresses (SI, DI, CX wrap at 64 KiB;
#     the compiler's own inline copies look like this);
#   - an instruction a 386 does not have (486 and later, x87 without a
#     coprocessor, MMX and SSE registers, multi-byte NOPs), or bytes the
#     disassembler cannot decode.
#
#   check_image.sh OBJDUMP FILE
# Prints one line per finding and exits 1 if there is any, 2 on bad usage.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: check_image.sh OBJDUMP FILE" >&2
  exit 2
fi
objdump=$1
file=$2

listing=$("$objdump" -d -M i8086 --no-show-raw-insn "$file") || {
  echo "$file: cannot disassemble" >&2
  exit 2
}

string_op='^(rep[a-z]* +)?(movs|stos|lods|cmps|scas|ins|outs)[bwl]?( |$)'
newer_than_386='^(bswap|cmpxchg|xadd|invd|wbinvd|invlpg|cpuid|rdtsc|rdtscp|rdmsr|wrmsr|rdpmc|rsm|cmov[a-z]*|fcmov[a-z]*|ud2|sysenter|sysexit|syscall|sysret|pause|[lms]fence|clflush|prefetch[a-z0-9]*|movbe|popcnt|lzcnt|tzcnt|crc32|endbr32|endbr64|emms|fxsave|fxrstor|f[a-z0-9]{2,})( |$)|%[xy]?mm[0-9]|^nop[wl]? +[^ ]|\(bad\)'

findings=$(printf '%s\n' "$listing" | awk -F'\t' '
  /^ *[0-9a-f]+:\t/ { addr = $1; sub(/^ */, "", addr); insn = $2; sub(/ +$/, "", insn); print addr "\t" insn }' |
  while IFS=$'\t' read -r addr insn; do
    if [[ "$insn" =~ $string_op && ! "$insn" =~ \(%e ]]; then
      echo "$file: $addr $insn: a string instruction with 16-bit addresses"
    elif [[ "$insn" =~ $newer_than_386 ]]; then
      echo "$file: $addr $insn: not a 386 instruction"
    fi
  done)

if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  exit 1
fi
