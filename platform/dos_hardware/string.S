# The block operations the compiler calls (it is told to call them rather than
# inline its own, -mstringop-strategy=libcall). In real mode a string
# instruction without the address-size prefix uses SI, DI and CX and wraps at
# 64 KiB; these use ESI, EDI and ECX. Arguments as the 32-bit C calling
# convention passes them; ESI, EDI and the direction flag as they came.
	.code16gcc
	.text

	# void* memcpy(void* to, const void* from, size_t n)
	.globl memcpy
memcpy:
	push %esi
	push %edi
	mov 12(%esp), %edi
	mov 16(%esp), %esi
	mov 20(%esp), %ecx
	mov %edi, %eax
	addr32 rep movsb
	pop %edi
	pop %esi
	ret

	# void* memmove(void* to, const void* from, size_t n): downwards when
	# the destination starts inside the source.
	.globl memmove
memmove:
	push %esi
	push %edi
	mov 12(%esp), %edi
	mov 16(%esp), %esi
	mov 20(%esp), %ecx
	mov %edi, %eax
	mov %edi, %edx
	sub %esi, %edx
	cmp %ecx, %edx
	jb 1f
	addr32 rep movsb
	pop %edi
	pop %esi
	ret
1:	lea -1(%esi,%ecx), %esi
	lea -1(%edi,%ecx), %edi
	std
	addr32 rep movsb
	cld
	pop %edi
	pop %esi
	ret

	# void* memset(void* to, int value, size_t n)
	.globl memset
memset:
	push %edi
	mov 8(%esp), %edi
	mov 12(%esp), %eax
	mov 16(%esp), %ecx
	mov %edi, %edx
	addr32 rep stosb
	mov %edx, %eax
	pop %edi
	ret

	.section .note.GNU-stack, "", @progbits
