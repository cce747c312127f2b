# The boot sector of the Bochs test floppies: loads the rest of the image
# (image_sectors, from bochs_boot.ld) sector by sector to 07C0:0200 on, sets
# DS, ES and SS to 07C0h and jumps to payload. Shared helpers: print_e9
# (DS:SI, NUL-terminated, to Bochs's port E9h) and shutdown (port 8900h ends
# the emulation).
	.code16
	.section .boot, "ax"
	.globl _start
_start:
	ljmp $0x07C0, $1f
1:	mov %cs, %ax
	mov %ax, %ds
	cli
	mov %ax, %ss
	mov $0xFFF0, %sp
	sti
	cld

	# Floppy 1.44 MB: 18 sectors a track, two heads. LBA 1 on, one at a time.
	mov $1, %di
	mov $0x07E0, %bp
.Lnext_sector:
	cmp $image_sectors, %di
	ja .Lloaded
	mov %di, %ax
	xor %dx, %dx
	mov $18, %bx
	div %bx
	mov %dl, %cl
	inc %cl
	mov %al, %dh
	and $1, %dh
	shr $1, %ax
	mov %al, %ch
	xor %dl, %dl
	mov %bp, %es
	xor %bx, %bx
	mov $0x0201, %ax
	int $0x13
	jc .Lload_failed
	inc %di
	add $0x20, %bp
	jmp .Lnext_sector
.Lloaded:
	mov %ds, %ax
	mov %ax, %es
	jmp payload

.Lload_failed:
	mov $load_failed, %si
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

	.globl shutdown
shutdown:
	mov %cs, %ax
	mov %ax, %ds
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

load_failed:
	.asciz "boot: cannot load the test\n"
shutdown_text:
	.asciz "Shutdown"

	.section .note.GNU-stack, "", @progbits
