# A Bochs floppy's payload (after bochs_loader.S): just enough of DOS to run
# INTRO.EXE as built, where segment limits are enforced. Built with
# VIRTUAL_8086 it starts the program in virtual-8086 mode instead, as a
# memory manager would run DOS (bochs_v86.S), where only INT 21h AH=09h and
# AH=4Ch are there. It loads the image
# (the MZ file, included whole) as DOS would: load module at 2000:0000, CS,
# SS:SP and IP from the header, DS and ES at the program segment prefix. Its
# INT 21h gives the calls the program makes (02h, 07h, 09h, 48h, 49h, 4Ch);
# its INT 16h AH=01h reports a key from the KEY_AFTER_POLLS-th call on (the
# rest goes to the BIOS). A fault a segment limit raises (#GP, #SS) ends the
# run. On exit it writes to port E9h:
#   exit N
#   screen <4000 bytes of B800:0000 in hex>
#   cursor RRCC   (INT 10h AH=03h, from 0, hex)
#   mode MM
	.code16
	.text
	.globl payload
payload:
	xor %ax, %ax
	mov %ax, %es
	mov %es:4 * 0x16, %eax
	mov %eax, bios_int16
	movw $dos_int21, %es:4 * 0x21
	mov %cs, %es:4 * 0x21 + 2
	movw $keyboard_int16, %es:4 * 0x16
	mov %cs, %es:4 * 0x16 + 2
	movw $limit_fault, %es:4 * 0x0C
	mov %cs, %es:4 * 0x0C + 2
	movw $limit_fault, %es:4 * 0x0D
	mov %cs, %es:4 * 0x0D + 2

	# The load module: the file past its header.
	mov intro_exe + 8, %ax
	shl $4, %ax
	mov %ax, %si
	mov intro_exe + 4, %cx
	dec %cx
	shl $9, %cx
	add intro_exe + 2, %cx
	sub %si, %cx
	add $intro_exe, %si
	mov %cx, %bx
	mov $load_segment, %ax
	mov %ax, %es
	xor %di, %di
	rep movsb

	# Memory past the image and its minimum allocation is the heap.
	add $15, %bx
	shr $4, %bx
	add $load_segment, %bx
	add intro_exe + 0x0A, %bx
	mov %bx, heap_next

	# Start it as DOS does.
	mov intro_exe + 0x0E, %ax
	add $load_segment, %ax
	mov intro_exe + 0x10, %bx
	mov intro_exe + 0x16, %cx
	add $load_segment, %cx
	mov intro_exe + 0x14, %dx
#ifdef VIRTUAL_8086
	jmp enter_virtual_8086
#endif
	cli
	mov %ax, %ss
	mov %bx, %sp
	sti
	push %cx
	push %dx
	mov $psp_segment, %ax
	mov %ax, %ds
	mov %ax, %es
	lret

dos_int21:
	sti
	cmp $0x02, %ah
	je .Lput_character
	cmp $0x07, %ah
	je .Lread_key
	cmp $0x09, %ah
	je .Lput_string
	cmp $0x48, %ah
	je .Lallocate
	cmp $0x49, %ah
	je .Lfree
	cmp $0x4C, %ah
	je .Lexit
	mov %cs, %ax
	mov %ax, %ds
	mov $unknown_call, %si
	call print_e9
	jmp shutdown
.Lput_character:
	mov %dl, %al
	out %al, $0xE9
	lret $2
.Lread_key:
	mov $' ', %al
	lret $2
.Lput_string:
	push %si
	mov %dx, %si
1:	lodsb
	cmp $'$', %al
	je 2f
	out %al, $0xE9
	jmp 1b
2:	pop %si
	lret $2
.Lallocate:
	mov %cs:heap_next, %ax
	add %ax, %bx
	jc 1f
	cmp $heap_end, %bx
	ja 1f
	mov %bx, %cs:heap_next
	clc
	lret $2
1:	mov $8, %ax
	xor %bx, %bx
	stc
	lret $2
.Lfree:
	clc
	lret $2
.Lexit:
	mov %al, %bl
	mov %cs, %ax
	mov %ax, %ds
	mov $exit_text, %si
	call print_e9
	mov %bl, %al
	call print_hex_byte
	mov $screen_text, %si
	call print_e9
	push %ds
	mov $0xB800, %ax
	mov %ax, %ds
	xor %si, %si
	mov $4000, %cx
1:	lodsb
	call print_hex_byte
	loop 1b
	pop %ds
	mov $cursor_text, %si
	call print_e9
	mov $0x03, %ah
	xor %bh, %bh
	int $0x10
	mov %dh, %al
	call print_hex_byte
	mov %dl, %al
	call print_hex_byte
	mov $mode_text, %si
	call print_e9
	mov $0x0F, %ah
	int $0x10
	call print_hex_byte
	mov $0x0A, %al
	out %al, $0xE9
	jmp shutdown

keyboard_int16:
	cmp $0x01, %ah
	je 1f
	ljmp *%cs:bios_int16
1:	incw %cs:polls
	cmpw $KEY_AFTER_POLLS, %cs:polls
	jae 2f
	cmp %ax, %ax
	lret $2
2:	mov $0x3920, %ax
	test %ax, %ax
	lret $2

limit_fault:
	mov %cs, %ax
	mov %ax, %ds
	mov $fault_text, %si
	call print_e9
	jmp shutdown

# AL as two hex digits to port E9h.
print_hex_byte:
	push %ax
	shr $4, %al
	call 1f
	pop %ax
	and $0x0F, %al
1:	add $'0', %al
	cmp $'9', %al
	jbe 2f
	add $'A' - '0' - 10, %al
2:	out %al, $0xE9
	ret

#ifdef VIRTUAL_8086
#include "bochs_v86.S"
#endif

	.section .rodata
exit_text:
	.asciz "exit "
screen_text:
	.asciz "\nscreen "
cursor_text:
	.asciz "\ncursor "
mode_text:
	.asciz "\nmode "
fault_text:
	.asciz "segment limit fault\n"
unknown_call:
	.asciz "dos: a call this test does not give\n"

	.balign 16
intro_exe:
	.incbin INTRO_EXE_FILE

	.data
bios_int16:
	.long 0
heap_next:
	.word 0
polls:
	.word 0

	.set load_segment, 0x2010
	.set psp_segment, 0x2000
	.set heap_end, 0x9000

	.section .note.GNU-stack, "", @progbits
