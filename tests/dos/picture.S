# PICTURE.COM: sets mode 13h and fills the screen with colour 2Ch, as a
# program before the intro might leave it, and exits with status 0.
	.code16
	.text
	.globl _start
_start:
	mov $0x0013, %ax
	int $0x10
	mov $0xA000, %ax
	mov %ax, %es
	xor %di, %di
	mov $32000, %cx
	mov $0x2C2C, %ax
	cld
	rep stosw
	mov $0x4C00, %ax
	int $0x21

	.section .note.GNU-stack, "", @progbits
