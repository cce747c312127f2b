/* The Bochs test floppy: the boot sector, then the rest, all at 07C0:0000. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)
SECTIONS
{
  .boot 0 : { *(.boot) }
  .signature 510 : { SHORT(0xAA55) }
  .text 512 : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
  ASSERT(. <= 512 + 16 * 512, "the boot sector loads 16 sectors")
  /DISCARD/ : { *(.eh_frame* .note* .comment) }
}
