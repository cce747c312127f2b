/* A Bochs test floppy: the boot sector, then the payload, all at 07C0:0000. */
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
  image_sectors = (. - 512 + 511) / 512;
  ASSERT(image_sectors <= 120, "the loader fills at most 07E0:0000 to 16E0:0000")
  /DISCARD/ : { *(.eh_frame* .note* .comment) }
}
