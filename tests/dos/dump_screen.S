# SCREEN.COM: writes the text screen as DOS left it to SCREEN.BIN: the 4000
# bytes at B800:0000, then the cursor's column and row (from 0, INT 10h
# AH=03h) and the video mode (AH=0Fh). Exit status 0, or 1 if the file
# cannot be written.
	.code16
	.text
	.globl _start
_start:
	mov $0x0F00, %ax
	int $0x10
	mov %al, mode
	mov $0x0300, %ax
	xor %bx, %bx
	int $0x10
	mov %dl, column
	mov %dh, row

	mov $0x3C00, %ax
	xor %cx, %cx
	mov $name, %dx
	int $0x21
	jc .Lfailed
	mov %ax, %bx
	push %ds
	mov $0xB800, %ax
	mov %ax, %ds
	xor %dx, %dx
	mov $4000, %cx
	mov $0x40, %ah
	int $0x21
	pop %ds
	jc .Lfailed
	mov $column, %dx
	mov $3, %cx
	mov $0x40, %ah
	int $0x21
	jc .Lfailed
	mov $0x3E, %ah
	int $0x21
	mov $0x4C00, %ax
	int $0x21
.Lfailed:
	mov $0x4C01, %ax
	int $0x21

name:
	.asciz "SCREEN.BIN"
column:
	.byte 0
row:
	.byte 0
mode:
	.byte 0

	.section .note.GNU-stack, "", @progbits
