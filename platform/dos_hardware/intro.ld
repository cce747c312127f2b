/* The DOS image: an MZ header the script writes itself, then the load
 * module. Offsets inside the load module are the program's addresses (DS, ES
 * and SS all hold its segment), so code, data and the stack must stay below
 * 64 KiB; the unpacked data lies above them and is reached through the
 * 32-bit offsets of unreal mode. The load module opens with start.S's
 * layout block and ends with the packed data, so that nothing before the
 * packed stream depends on it but the block's length, CRC-32 and board's
 * name and the header's sizes: bbs-intro-ad dos writes another ad's program from this
 * one by replacing the stream and those. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x1800;        /* the deepest call chain needs about 3 KiB */
START_STACK_SIZE = 0x100;   /* start.S's, while the packed data is in the way */
HEADER_SIZE = 0x20;

SECTIONS
{
  .header 0x80000000 : AT(0)
  {
    SHORT(0x5A4D)                                  /* "MZ" */
    SHORT(file_size % 512)                         /* bytes in the last page */
    SHORT((file_size + 511) / 512)                 /* 512-byte pages */
    SHORT(0)                                       /* relocations */
    SHORT(HEADER_SIZE / 16)                        /* header paragraphs */
    SHORT(extra_paragraphs)                        /* minimum allocation */
    SHORT(extra_paragraphs)                        /* maximum: the same */
    SHORT(start_stack_base / 16)                   /* SS */
    SHORT(START_STACK_SIZE)                        /* SP */
    SHORT(0)                                       /* checksum */
    SHORT(_start)                                  /* IP */
    SHORT(0)                                       /* CS */
    SHORT(0x1C)                                    /* relocation table */
    SHORT(0)                                       /* overlay */
    . = HEADER_SIZE;
  }

  /* Not in .text: the block is data, which the instruction scan skips. */
  .layout 0 : AT(HEADER_SIZE)
  {
    KEEP(*(.layout))
    layout_board = .;
    KEEP(*(.layout_board))
    layout_board_end = .;
  }
  ASSERT(SIZEOF(.layout) == 56, "the layout block is 56 bytes")
  ASSERT(layout_board == 20, "the board's name is at offset 20 of the layout block")
  layout_board_bytes = layout_board_end - layout_board;
  .text :
  {
    *(.start)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }

  /* .bss and the stack lie where the packed data is loaded: start.S unpacks
   * it before it clears them. */
  .bss (NOLOAD) :
  {
    bss_start = .;
    *(.bss .bss.* COMMON)
    bss_end = .;
    . = ALIGN(16);
    . += STACK_SIZE;
    stack_top = .;
  }
  /* The file is at most 64 KiB, so the data unpacks clear of it. */
  .unpacked 0x10000 (NOLOAD) : { *(.unpacked) }
  . = ALIGN(16);
  start_stack_base = .;
  memory_end = start_stack_base + START_STACK_SIZE;

  /* The packed data follows .data in the file; its addresses are no one's. */
  .packed 0x80100000 : AT(LOADADDR(.data) + SIZEOF(.data)) { *(.packed) }
  packed_data = LOADADDR(.packed) - HEADER_SIZE;
  packed_data_size = SIZEOF(.packed);
  packed_data_end = packed_data + packed_data_size;
  packed_size_limit = 0x10000 - HEADER_SIZE - packed_data;
  image_end = packed_data_end;

  file_size = image_end + HEADER_SIZE;
  extra_paragraphs = (memory_end - image_end + 15) / 16;

  ASSERT(stack_top <= 0x10000, "code, data and stack pass 64 KiB")
  ASSERT(file_size <= 0x10000, "INTRO.EXE passes 64 KiB")

  /* Nothing runs before dos_start, so nothing may need a constructor. */
  .init_array 0 (NOLOAD) : { *(.init_array* .ctors*) }
  ASSERT(SIZEOF(.init_array) == 0, "a static object needs a constructor")
  /DISCARD/ : { *(.fini_array* .dtors* .eh_frame* .note* .comment) }
}
