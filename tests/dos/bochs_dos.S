# A Bochs floppy's payload (after bochs_loader.S): just enough of DOS to run
# INTRO.EXE as built, where segment limits are enforced. Built with
# VIRTUAL_8086 it starts the program in virtual-8086 mode instead, as a
# memory manager would run DOS (bochs_v86.S), where only INT 21h AH=09h,
# AH=40h and AH=4Ch are there. It loads the image
# (the MZ file, included whole) as DOS would: load module at 2000:0000, CS,
# SS:SP and IP from the header, DS and ES at the program segment prefix. Its
# INT 21h gives the calls the program makes (02h, 09h, 40h, 48h, 49h, 4Ch);
# standard output (02h, 09h, 40h on handle 1) reaches port E9h after
# "stdout: " at each line's start, standard error (40h on handle 2) as it
# is. Standard input is a file here (INTRO <FILE): a read of it (07h) ends
# the run, as it would leave the keyboard's keys unread.
#
# Its INT 16h is the keyboard (00h, 01h and, where 0040:0096 bit 4 says the
# BIOS has them, 10h, 11h; the rest goes to the BIOS). The machine is set
# up by what the build defines:
#   KEY_AFTER_POLLS  from this call of 01h or 11h on, END_KEY waits (a space
#                    unless END_KEY says otherwise)
#   END_KEY          scan code and character; one with a scan code of 85h or
#                    more only 10h and 11h report: 00h or 01h on it ends the
#                    run, as a BIOS drops it there
#   KEY_AT_START     a key already waiting when the program starts
#   ENHANCED_BIOS    1 or 0: sets or clears 0040:0096 bit 4 (a BIOS without
#                    10h and 11h: either one ends the run)
#   DISPLAY_CODE     the answer to INT 10h AX=1A00h: AL=1Ah and this display
#                    code in BL (04h EGA, 02h CGA, 01h MDA or Hercules), or
#                    FFh for a BIOS without the call (AL stays 00h)
# A read with no key waiting ends the run (it would wait for good). A fault
# a segment limit raises (#GP, #SS) ends the run. On exit it writes to port
# E9h:
#   exit N
#   screen <4000 bytes of B800:0000 in hex>
#   cursor RRCC   (INT 10h AH=03h, from 0, hex)
#   mode MM
#ifndef END_KEY
#define END_KEY 0x3920
#endif
#ifndef KEY_AT_START
#define KEY_AT_START 0
#endif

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
	mov %es:4 * 0x10, %eax
	mov %eax, bios_int10
	movw $video_int10, %es:4 * 0x10
	mov %cs, %es:4 * 0x10 + 2
#if defined(ENHANCED_BIOS) && ENHANCED_BIOS
	orb $0x10, %es:0x496
#elif defined(ENHANCED_BIOS)
	andb $0xEF, %es:0x496
#endif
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
	je .Lread_input
	cmp $0x09, %ah
	je .Lput_string
	cmp $0x40, %ah
	je .Lwrite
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
	call stdout_byte
	lret $2
.Lread_input:
	mov %cs, %ax
	mov %ax, %ds
	mov $input_read, %si
	call print_e9
	jmp shutdown
.Lput_string:
	push %si
	mov %dx, %si
1:	lodsb
	cmp $'$', %al
	je 2f
	call stdout_byte
	jmp 1b
2:	pop %si
	lret $2
.Lwrite:
	push %si
	push %cx
	mov %dx, %si
	jcxz 3f
1:	lodsb
	cmp $2, %bx
	je 2f
	call stdout_byte
	loop 1b
	jmp 3f
2:	out %al, $0xE9
	loop 1b
3:	pop %ax
	pop %si
	clc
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
	je .Lkey_check
	cmp $0x11, %ah
	je .Lkey_check_enhanced
	cmp $0x00, %ah
	je .Lkey_read
	cmp $0x10, %ah
	je .Lkey_read_enhanced
	ljmp *%cs:bios_int16
.Lkey_check_enhanced:
	call enhanced_calls_there
.Lkey_check:
	push %ax
	incw %cs:polls
	call next_key
	pop %bx
	test %ax, %ax
	jz 1f
	call key_reported
	test %ax, %ax
1:	lret $2
.Lkey_read_enhanced:
	call enhanced_calls_there
.Lkey_read:
	push %ax
	call next_key
	pop %bx
	test %ax, %ax
	jz .Lread_waits
	call key_reported
	cmpw $0, %cs:start_key
	je 1f
	movw $0, %cs:start_key
	lret $2
1:	movb $1, %cs:end_key_taken
	lret $2
.Lread_waits:
	mov $read_waits, %si
	jmp .Lkeyboard_stop

# AX: the key waiting, or 0.
next_key:
	mov %cs:start_key, %ax
	test %ax, %ax
	jnz 1f
	cmpw $KEY_AFTER_POLLS, %cs:polls
	jb 1f
	cmpb $0, %cs:end_key_taken
	jne 1f
	mov $END_KEY, %ax
1:	ret

# Ends the run where 00h or 01h (BH) meets a key only 10h and 11h report.
key_reported:
	test $0x10, %bh
	jnz 1f
	cmp $0x85, %ah
	jb 1f
	mov $key_dropped, %si
	jmp .Lkeyboard_stop
1:	ret

enhanced_calls_there:
	push %es
	push %ax
	xor %ax, %ax
	mov %ax, %es
	testb $0x10, %es:0x496
	pop %ax
	pop %es
	jz 1f
	ret
1:	mov $no_enhanced_calls, %si
.Lkeyboard_stop:
	mov %cs, %ax
	mov %ax, %ds
	call print_e9
	jmp shutdown

video_int10:
#ifdef DISPLAY_CODE
	cmp $0x1A00, %ax
	jne 1f
#if DISPLAY_CODE != 0xFF
	mov $0x1A, %al
	mov $DISPLAY_CODE, %bx
#endif
	iret
1:
#endif
	ljmp *%cs:bios_int10

# AL to port E9h as a byte of standard output.
stdout_byte:
	cmpb $0, %cs:stdout_line_open
	jne 2f
	push %si
	push %ds
	push %ax
	mov %cs, %ax
	mov %ax, %ds
	mov $stdout_text, %si
	call print_e9
	pop %ax
	pop %ds
	pop %si
	movb $1, %cs:stdout_line_open
2:	out %al, $0xE9
	cmp $0x0A, %al
	jne 3f
	movb $0, %cs:stdout_line_open
3:	ret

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
input_read:
	.asciz "dos: standard input read (a file): the keyboard's keys stay unread\n"
read_waits:
	.asciz "dos: INT 16h read with no key waiting\n"
key_dropped:
	.asciz "dos: INT 16h AH=00h or 01h on a key only AH=10h and 11h report\n"
no_enhanced_calls:
	.asciz "dos: INT 16h AH=10h or 11h on a BIOS without them\n"
stdout_text:
	.asciz "stdout: "

	.balign 16
intro_exe:
	.incbin INTRO_EXE_FILE

	.data
bios_int16:
	.long 0
bios_int10:
	.long 0
heap_next:
	.word 0
polls:
	.word 0
start_key:
	.word KEY_AT_START
end_key_taken:
	.byte 0
stdout_line_open:
	.byte 0


	.set load_segment, 0x2010
	.set psp_segment, 0x2000
	.set heap_end, 0x9000

	.section .note.GNU-stack, "", @progbits
