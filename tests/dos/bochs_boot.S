# A floppy image for Bochs that runs the DOS program's start-up code without
# DOS: the boot sector loads the rest to 07C0:0200, sets DS, ES and SS to
# 07C0h as DOS leaves them for the program (one base for code, data and
# stack), catches the faults a segment limit raises, enters unreal mode as
# start.S does (unless built with SKIP_UNREAL), and runs big_copy_check.
# Results go to Bochs's port E9h; port 8900h then ends the emulation.
	.code16
	.section .boot, "ax"
	.globl _start
_start:
	ljmp $0x07C0, $1f
1:	mov %cs, %ax
	mov %ax, %ds
	mov %ax, %es
	cli
	mov %ax, %ss
	mov $0xFFF0, %sp
	sti
	cld

	# Sectors 2 to 17 of track 0 to 07C0:0200.
	mov $0x0210, %ax
	mov $0x0200, %bx
	mov $0x0002, %cx
	xor %dh, %dh
	int $0x13
	jc .Lload_failed
	jmp payload

.Lload_failed:
	mov $load_failed, %si
	call print_e9
	jmp shutdown

	.text
payload:
	# A limit violation in real mode raises #GP (0Dh) or #SS (0Ch).
	push %ds
	xor %ax, %ax
	mov %ax, %ds
	movw $fault, 4 * 0x0C
	mov %cs, 4 * 0x0C + 2
	movw $fault, 4 * 0x0D
	mov %cs, 4 * 0x0D + 2
	pop %ds

#ifndef SKIP_UNREAL
	call enter_unreal_mode
#else
	# The image's base, as enter_unreal_mode leaves it.
	xor %eax, %eax
	mov %cs, %ax
	shl $4, %eax
	mov %eax, ds_base
#endif
	movzwl %sp, %esp
	calll big_copy_check
	jmp shutdown

fault:
	mov %cs, %ax
	mov %ax, %ds
	mov $fault_text, %si
	call print_e9
	jmp shutdown

	.globl print_e9
print_e9:
	lodsb
	test %al, %al
	jz 1f
	out %al, $0xE9
	jmp print_e9
1:	ret

shutdown:
	mov $0x8900, %dx
	mov $shutdown_text, %si
1:	lodsb
	test %al, %al
	jz 2f
	out %al, %dx
	jmp 1b
2:	cli
	hlt
	jmp 2b

	.section .rodata
load_failed:
	.asciz "boot: cannot load the test\n"
fault_text:
	.asciz "big copies: segment limit fault\n"
shutdown_text:
	.asciz "Shutdown"

	.section .note.GNU-stack, "", @progbits
