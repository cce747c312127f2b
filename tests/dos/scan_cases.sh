#!/usr/bin/env bash
# The instruction scan (platform/dos_hardware/check_image.sh) on one-line
# 16-bit objects: each case says whether the scan must pass it.
#   scan_cases.sh CHECK_IMAGE OBJDUMP ASSEMBLER WORKDIR
set -euo pipefail
check=$1 objdump=$2 assembler=$3 work=$4
mkdir -p "$work"

cases=(
  "pass|addr32 rep movsb"
  "pass|addr32 rep stosb"
  "pass|addr32 lodsw"
  "pass|movl %eax, %ebx"
  "pass|smsw %ax"
  "pass|nop"
  "fail|rep movsb"
  "fail|rep stosw"
  "fail|lodsb"
  "fail|outsb"
  "fail|bswap %eax"
  "fail|cmpxchg %ebx, %ecx"
  "fail|cpuid"
  "fail|rdtsc"
  "fail|cmovz %ax, %bx"
  "fail|nopw 0(%eax)"
  "fail|fldz"
  "fail|movd %eax, %mm0"
)
status=0
n=0
for c in "${cases[@]}"; do
  want=${c%%|*} insn=${c#*|}
  n=$((n + 1))
  printf '\t.code16\n\t.text\n\t%s\n\t.section .note.GNU-stack, "", @progbits\n' "$insn" >"$work/case$n.S"
  "$assembler" -m32 -c "$work/case$n.S" -o "$work/case$n.o"
  if "$check" "$objdump" "$work/case$n.o" >"$work/case$n.txt" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "scan: \"$insn\" should $want, did $got: $(cat "$work/case$n.txt")"
    status=1
  fi
done
[ $status -eq 0 ] && echo "scan: all $n cases as expected"
exit $status
