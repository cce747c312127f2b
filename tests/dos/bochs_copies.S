# A Bochs floppy's payload (after bochs_loader.S) that runs the DOS program's
# unreal-mode set-up without DOS: DS, ES and SS hold one segment as the
# program has them, the faults a segment limit raises are caught, unreal mode
# is entered as start.S does (unless built with SKIP_UNREAL), and
# big_copy_check runs. Results go to Bochs's port E9h.
	.code16
	.text
	.globl payload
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

	.section .rodata
fault_text:
	.asciz "big copies: segment limit fault\n"

	.section .note.GNU-stack, "", @progbits
