# enter_unreal_mode (a near call from 16-bit code, interrupts allowed again on
# return): a moment in protected mode loads DS and ES with base 0 and a
# 4 GiB limit; back in real mode they are reloaded from CS, so their bases
# are the image's again while the limits stay. The compiler's 32-bit offsets
# then reach the whole address space: ds_base (CS * 16) is the linear address
# of offset 0. Needs a 386 in real mode (not virtual-8086 mode).
	.code16
	.text
	.globl enter_unreal_mode
enter_unreal_mode:
	push %eax
	push %ebx
	xor %eax, %eax
	mov %cs, %ax
	mov %eax, %ebx
	shl $4, %ebx
	mov %ebx, ds_base
	add $gdt, %ebx
	mov %ebx, gdt_pointer + 2

	cli
	lgdtl gdt_pointer
	mov %cr0, %eax
	or $1, %al
	mov %eax, %cr0
	jmp 1f
1:	mov $8, %bx
	mov %bx, %ds
	mov %bx, %es
	and $0xFE, %al
	mov %eax, %cr0
	jmp 1f
1:	mov %cs, %ax
	mov %ax, %ds
	mov %ax, %es
	sti
	pop %ebx
	pop %eax
	ret

	.section .data
	.balign 4
	.globl ds_base
ds_base:
	.long 0
	.balign 8
gdt:
	.quad 0
	# Data, base 0, limit 4 GiB (4 KiB granularity), present, writable.
	.word 0xFFFF, 0x0000
	.byte 0x00, 0x92, 0x8F, 0x00
gdt_pointer:
	.word 15
	.long 0

	.section .note.GNU-stack, "", @progbits
