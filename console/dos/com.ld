/* A tiny-model .COM: one 64 KB segment, the image loaded at 0x100 after the PSP, the stack
   growing down from the top of the segment towards the end of .bss. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The least stack the start-up code accepts from DOS; the build checks that the deepest use
   fits in it (cmake/DosMemoryCheck.cmake). */
__stack_room = 0x1000;

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  __image_end = .;
  /* The command line's length and text, in the program segment prefix. */
  __command_tail = 0x80;
  __stack_floor = __image_end + __stack_room;
  /* The first paragraph past the program's memory block, in the program segment prefix. */
  __block_end = 0x02;
  /* The memory asked for in the refusal, in KB from the PSP: two digits. */
  __needed_kb = (__stack_floor + 1023) / 1024;
  __needed_kb_tens = 48 + __needed_kb / 10;
  __needed_kb_units = 48 + __needed_kb % 10;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
