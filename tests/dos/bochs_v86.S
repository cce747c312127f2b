# Included by bochs_dos.S with VIRTUAL_8086: a monitor in protected mode that
# runs the program in virtual-8086 mode, as EMM386 runs DOS. Entered with the
# program's SS in AX, SP in BX, CS in CX and IP in DX. IOPL 3, so the
# program's INT 21h comes to int21_monitor: AH=09h prints the string at DS:DX
# to port E9h after "stdout: ", AH=40h the bytes at DS:DX (after "stdout: "
# unless the handle is 2, standard error), AH=4Ch prints "exit NN" and ends
# the run; any other call or exception prints "v86: ..." and ends it. The
# payload's segment base is 7C00h: the monitor's code segment starts there,
# its data segment at 0.
	.set payload_base, 0x7C00
	.set monitor_stack, 0x7000

	.code16
enter_virtual_8086:
	mov %ax, v86_ss
	mov %bx, v86_sp
	mov %cx, v86_cs
	mov %dx, v86_ip

	# An interrupt gate for each vector, DPL 3 so INT n from the program
	# reaches it: 21h to int21_monitor, the rest to other_vector.
	mov $idt, %di
	xor %cx, %cx
1:	mov $other_vector, %ax
	cmp $0x21, %cx
	jne 2f
	mov $int21_monitor, %ax
2:	mov %ax, (%di)
	movw $0x08, 2(%di)
	movw $0xEE00, 4(%di)
	movw $0, 6(%di)
	add $8, %di
	inc %cx
	cmp $256, %cx
	jb 1b

	# The task state: the monitor's stack for interrupts from the program.
	movl $monitor_stack, tss + 4
	movl $0x10, tss + 8
	movw $0x68, tss + 0x66
	mov $tss + payload_base, %eax
	mov %ax, gdt_tss + 2
	shr $16, %eax
	mov %al, gdt_tss + 4
	mov %ah, gdt_tss + 7

	cli
	lgdtl monitor_gdt_pointer
	lidtl idt_pointer
	mov %cr0, %eax
	or $1, %al
	mov %eax, %cr0
	ljmpl $0x08, $1f
	.code32
1:	mov $0x10, %ax
	mov %ax, %ds
	mov %ax, %es
	mov %ax, %ss
	mov $monitor_stack, %esp
	mov $0x18, %ax
	ltr %ax
	# IRET to virtual-8086 mode: GS, FS, DS, ES, SS, ESP, EFLAGS, CS, EIP.
	pushl $0
	pushl $0
	pushl $psp_segment
	pushl $psp_segment
	movzwl v86_ss + payload_base, %eax
	push %eax
	movzwl v86_sp + payload_base, %eax
	push %eax
	pushl $0x00023002          # VM, IOPL 3, interrupts off
	movzwl v86_cs + payload_base, %eax
	push %eax
	movzwl v86_ip + payload_base, %eax
	push %eax
	iretl

# On entry from virtual-8086 mode the stack holds EIP, CS, EFLAGS, ESP, SS,
# ES, DS, FS, GS of the program; DS and ES here are null until loaded.
int21_monitor:
	push %eax
	mov $0x10, %ax
	mov %ax, %ds
	pop %eax
	cmp $0x09, %ah
	je 1f
	cmp $0x40, %ah
	je 5f
	cmp $0x4C, %ah
	je 3f
	mov $v86_unknown + payload_base, %esi
	jmp v86_stop
	# Standard output is marked as such; standard error is not.
1:	mov $v86_stdout + payload_base, %esi
	call v86_print
	movzwl 24(%esp), %esi       # the program's DS
	shl $4, %esi
	movzwl %dx, %edx
	add %edx, %esi
2:	lodsb
	cmp $'$', %al
	je 4f
	out %al, $0xE9
	jmp 2b
4:	iretl
	# AH=40h: CX bytes at DS:DX to handle BX.
5:	cmp $2, %bx
	je 6f
	mov $v86_stdout + payload_base, %esi
	call v86_print
6:	movzwl 24(%esp), %esi
	shl $4, %esi
	movzwl %dx, %edx
	add %edx, %esi
	movzwl %cx, %ecx
	mov %ecx, %eax
	jecxz 8f
7:	push %eax
	lodsb
	out %al, $0xE9
	pop %eax
	loop 7b
8:	andl $~1, 8(%esp)          # carry clear in the program's flags
	iretl
3:	mov %al, %bl
	mov $exit_text + payload_base, %esi
	call v86_print
	mov %bl, %al
	shr $4, %al
	call v86_hex_digit
	mov %bl, %al
	and $0x0F, %al
	call v86_hex_digit
	mov $0x0A, %al
	out %al, $0xE9
	jmp v86_shutdown

other_vector:
	mov $0x10, %ax
	mov %ax, %ds
	mov $v86_fault + payload_base, %esi
v86_stop:
	call v86_print
v86_shutdown:
	mov $shutdown_word + payload_base, %esi
	mov $0x8900, %dx
1:	lodsb
	test %al, %al
	jz 2f
	out %al, %dx
	jmp 1b
2:	hlt
	jmp 2b

v86_print:
	lodsb
	test %al, %al
	jz 1f
	out %al, $0xE9
	jmp v86_print
1:	ret

v86_hex_digit:
	add $'0', %al
	cmp $'9', %al
	jbe 1f
	add $'A' - '0' - 10, %al
1:	out %al, $0xE9
	ret
	.code16

	.section .rodata
v86_unknown:
	.asciz "v86: a call this test does not give\n"
v86_stdout:
	.asciz "stdout: "
v86_fault:
	.asciz "v86: an exception\n"
shutdown_word:
	.asciz "Shutdown"

	.data
	.balign 8
monitor_gdt:
	.quad 0
	# 08h: code, 32-bit, base 7C00h, limit 4 GiB; 10h: data, base 0, 4 GiB.
	.word 0xFFFF, payload_base
	.byte 0x00, 0x9A, 0xCF, 0x00
	.word 0xFFFF, 0x0000
	.byte 0x00, 0x92, 0xCF, 0x00
gdt_tss:
	# 18h: the task state (base filled in), 32-bit available TSS.
	.word 0x67, 0
	.byte 0, 0x89, 0x00, 0
monitor_gdt_end:
monitor_gdt_pointer:
	.word monitor_gdt_end - monitor_gdt - 1
	.long monitor_gdt + payload_base
idt_pointer:
	.word 256 * 8 - 1
	.long idt + payload_base
v86_ss:
	.word 0
v86_sp:
	.word 0
v86_cs:
	.word 0
v86_ip:
	.word 0
	.balign 8
tss:
	.fill 0x68, 1, 0
idt:
	.fill 256 * 8, 1, 0
	.text
