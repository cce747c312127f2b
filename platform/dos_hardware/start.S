# Start-up of the DOS image: DOS jumps here with CS at the image, DS and ES at
# the program segment prefix and SS:SP on a small stack above the unpacked
# data (intro.ld places it, and the header's minimum allocation covers it).
#
# 0. "INTRO /?" prints what the program needs and exits 0 (8086 code).
# 1. The processor: an 8086 or a 286 cannot run the compiled code, and a 386
#    in virtual-8086 mode (EMM386, a Windows DOS box) cannot leave it for the
#    step below. Each case prints one line (on standard error, as every
#    refusal does) and exits with status 1; up to that point only 8086
#    instructions run.
# 2. Unreal mode: a moment in protected mode loads DS and ES with 4 GiB
#    limits; back in real mode they keep the limits, so the 32-bit offsets
#    the compiler forms reach the unpacked data above 64 KiB, video memory
#    and the text screen.
# 3. The packed data's length and CRC-32 are checked against the layout
#    block (a damaged file prints one line and exits with status 1), then the built-in data is unpacked from the image
#    (the packed stream sits where .bss and the stack will be), .bss is
#    cleared, the stack moves below 64 KiB and dos_start runs the intro
#    (which refuses a machine without a VGA the same way).
# The CRC-32 covers the board's name in the layout block too, which the
# help text names.

/* The layout block opens the load module, at a fixed place in every build:
 * what bbs-intro-ad dos needs to put another ad's packed data in the place
 * of this one's. The code does not depend on the data (the arrays have the
 * same sizes in every ad), and the packed stream is the file's end.
 *   offset 0, 8 bytes: the mark "BBSDOS", 1Ah, 0
 *   offset 8, 4 bytes: where the packed stream starts, in the load module
 *   offset 12, 4 bytes: its length in bytes
 *   offset 16, 4 bytes: the CRC-32 (zlib's, polynomial EDB88320h) of the
 *                       board's name below, then the packed stream
 *   offset 20, 36 bytes: the board's name, NULs after it (dos_pack_data's
 *                       .layout_board; intro.ld puts it here) */
	.section .layout, "a"
	.globl packed_size, packed_crc
	.ascii "BBSDOS\x1a\0"
	.long packed_data
packed_size:
	.long packed_data_size
packed_crc:
	.long packed_data_crc

	.code16
	.section .start, "ax"
	.globl _start
_start:
	cld
	mov %cs, %ax
	mov %ax, %ds
	mov %es, psp_segment

	# "INTRO /?" (or -?, /h, -h, --help) prints what it is and exits 0;
	# anything else on the command line is ignored.
	mov $0x81, %si
	mov %es:0x80, %cl
	xor %ch, %ch
.Lskip_blank:
	jcxz .Lno_help
	mov %es:(%si), %al
	cmp $' ', %al
	je 1f
	cmp $'\t', %al
	jne .Lfirst_word
1:	inc %si
	dec %cx
	jmp .Lskip_blank
.Lfirst_word:
	mov %si, %bp
	mov $help_words, %bx
.Lnext_word:
	cmpb $0, (%bx)
	je .Lno_help
	xor %di, %di
.Lcompare:
	mov (%bx), %al
	inc %bx
	test %al, %al
	jz .Lword_end
	cmp %cx, %di
	je .Lskip_word
	cmp %es:(%bp,%di), %al
	jne .Lskip_word
	inc %di
	jmp .Lcompare
.Lskip_word:
	cmpb $0, (%bx)
	je 1f
	inc %bx
	jmp .Lskip_word
1:	inc %bx
	jmp .Lnext_word
.Lword_end:
	# A match if the word ends there: end of the tail, a blank or CR.
	cmp %cx, %di
	je .Lhelp
	mov %es:(%bp,%di), %al
	cmp $' ', %al
	je .Lhelp
	cmp $'\t', %al
	je .Lhelp
	cmp $'\r', %al
	jne .Lnext_word
.Lhelp:
	mov $.Lhelp_first, %dx
	mov $0x09, %ah
	int $0x21
	# The board's name, a character at a time (it may hold a '$').
	mov $layout_board, %si
	mov $layout_board_bytes, %cx
1:	mov (%si), %al
	inc %si
	test %al, %al
	jz 2f
	mov %al, %dl
	mov $0x02, %ah
	int $0x21
	loop 1b
2:	mov $.Lhelp_text, %dx
	mov $0x09, %ah
	int $0x21
	mov $0x4C00, %ax
	int $0x21
.Lno_help:

	# An 8086 keeps flags bits 12 to 15 set, a 286 in real mode keeps them
	# clear; a 386 lets them be changed.
	pushf
	pop %ax
	mov %ax, %cx
	and $0x0FFF, %ax
	push %ax
	popf
	pushf
	pop %ax
	and $0xF000, %ax
	cmp $0xF000, %ax
	je .Lnot_386
	mov %cx, %ax
	or $0x7000, %ax
	push %ax
	popf
	pushf
	pop %ax
	push %cx
	popf
	test $0x7000, %ax
	jz .Lnot_386

	# In real mode the machine status word's PE bit is clear; under a
	# memory manager DOS runs in virtual-8086 mode and the bit reads set.
	smsw %ax
	test $1, %al
	jnz .Lvirtual_8086

	call enter_unreal_mode

	# The packed data's length and CRC-32 (the layout block holds them)
	# before anything is unpacked: a damaged file is refused, not run. The
	# stream must end inside the file's 64 KiB. The table of the byte-wise
	# CRC goes where the data will be unpacked.
	mov packed_size, %edx
	cmp $packed_size_limit, %edx
	ja .Ldamaged
	add $packed_data, %edx
	mov $unpacked_data, %edi
	xor %ebx, %ebx
.Lcrc_table:
	mov %ebx, %eax
	mov $8, %cl
1:	shr $1, %eax
	jnc 2f
	xor $0xEDB88320, %eax
2:	dec %cl
	jnz 1b
	mov %eax, (%edi,%ebx,4)
	inc %bx
	cmp $256, %bx
	jb .Lcrc_table
	# The board's name, then the stream.
	mov $0xFFFFFFFF, %eax
	push %edx
	mov $layout_board, %esi
	mov $layout_board_end, %edx
	call .Lcrc_bytes
	pop %edx
	mov $packed_data, %esi
	call .Lcrc_bytes
	not %eax
	cmp packed_crc, %eax
	jne .Ldamaged

	# Unpack (the format is pack_data.cpp's): DS:ESI reads the stream,
	# ES:EDI writes the data, EDX marks the stream's end.
	mov $packed_data, %esi
	mov $unpacked_data, %edi
	xor %ecx, %ecx
.Lblock:
	cmp %edx, %esi
	jae .Lunpacked
	addr32 lodsb
	cmp $0x80, %al
	jae .Lcopy
	mov %al, %cl
	inc %cx
	addr32 rep movsb
	jmp .Lblock
.Lcopy:
	and $0x7F, %al
	mov %al, %cl
	add $3, %cx
	xor %eax, %eax
	addr32 lodsw
	mov %esi, %ebx
	mov %edi, %esi
	sub %eax, %esi
	addr32 rep movsb
	mov %ebx, %esi
	jmp .Lblock
.Lunpacked:

	mov $bss_start, %edi
	mov $bss_end, %ecx
	sub %edi, %ecx
	xor %eax, %eax
	addr32 rep stosb

	cli
	mov %cs, %ax
	mov %ax, %ss
	mov $stack_top, %esp
	sti
	calll dos_start
	# dos_start does not return.

	# EAX: the CRC of DS:ESI up to EDX, going on from EAX (the table at
	# ES:EDI). Changes EBX and ESI.
.Lcrc_bytes:
	cmp %edx, %esi
	jae 1f
	movzbl (%esi), %ebx
	inc %esi
	xor %al, %bl
	shr $8, %eax
	xor (%edi,%ebx,4), %eax
	jmp .Lcrc_bytes
1:	ret

.Lnot_386:
	mov $.Lneeds_386, %dx
	mov $.Lneeds_386_end - .Lneeds_386, %cx
	jmp .Lrefuse
.Lvirtual_8086:
	mov $.Lneeds_real_mode, %dx
	mov $.Lneeds_real_mode_end - .Lneeds_real_mode, %cx
	jmp .Lrefuse
.Ldamaged:
	mov $.Ldamaged_text, %dx
	mov $.Ldamaged_text_end - .Ldamaged_text, %cx
	# The line goes to standard error (handle 2), which stays on the screen
	# when standard output is redirected.
.Lrefuse:
	mov $2, %bx
	mov $0x40, %ah
	int $0x21
	mov $0x4C01, %ax
	int $0x21

	.section .rodata
help_words:
	.asciz "/?"
	.asciz "-?"
	.asciz "/h"
	.asciz "/H"
	.asciz "-h"
	.asciz "-H"
	.asciz "--help"
	.byte 0
.Lhelp_first:
	.ascii "INTRO: the VGA intro of $"
.Lhelp_text:
	.ascii ".\r\nNeeds a 386 or better in real mode (no EMM386), a VGA and about 210 KB of\r\n"
	.ascii "free memory. Any key ends it.\r\n"
	.ascii "Exit status 0; 1, with a line saying why, when it cannot run.\r\n$"
.Lneeds_386:
	.ascii "This program needs a 386 or better.\r\n"
.Lneeds_386_end:
.Lneeds_real_mode:
	.ascii "This program needs real mode: run it without EMM386 or another memory manager, outside Windows.\r\n"
.Lneeds_real_mode_end:
.Ldamaged_text:
	.ascii "This program's file is damaged: copy or download it again.\r\n"
.Ldamaged_text_end:

	.section .data
	.globl psp_segment
psp_segment:
	.word 0

	.section .note.GNU-stack, "", @progbits
