// The start of the .COM at 0x100, where DOS jumps with CS = DS = ES = SS = the program's one
// segment and SP at its top. The processor is checked in 8086 code: everything after it is the
// 386's 16-bit mode, which an 8086 or a 286 would take for other instructions. Then the stack
// is set inside the program's memory block and checked against the image, .bss cleared, the
// static constructors run and main called; main's result is the exit status.
//
// g++ -m16 returns with a 32-bit RET, so every call into it is a 32-bit CALLL.
asm(R"(
  .section .text.start, "ax", @progbits
  .code16
  .globl _start
  .set SEGMENT_PARAGRAPHS, 0x1000  # 64 KB in paragraphs of 16 bytes
  .set SEGMENT_TOP, 0xFFFE         # where DOS puts SP when the block holds the whole segment
_start:
  # 8086 and 80186: FLAGS bits 12-15 cannot be cleared.
  pushfw
  popw %ax
  movw %ax, %cx
  andw $0x0FFF, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  andw $0xF000, %ax
  cmpw $0xF000, %ax
  je .Lnot_386
  # 286 in real mode: they cannot be set.
  movw %cx, %ax
  orw $0xF000, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  pushw %cx
  popfw
  testw $0xF000, %ax
  jz .Lnot_386

  cld
  # DOS starts a .COM with SP at FFFEh whatever its memory block holds; the block ends at the
  # paragraph the PSP names at offset 2. The stack is set inside the block first, so that even
  # the refusal's DOS calls push nothing past it; the image with the stack the build checked
  # must fit below it.
  movw %ds:__block_end, %ax
  movw %cs, %bx
  subw %bx, %ax
  jbe .Lno_memory
  cmpw $SEGMENT_PARAGRAPHS, %ax
  jae .Lwhole_segment
  shlw $4, %ax
  jmp .Lstack_top
.Lwhole_segment:
  movw $SEGMENT_TOP, %ax
.Lstack_top:
  movw %ax, %sp
  cmpw $__stack_floor, %ax
  jb .Lno_memory
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorw %ax, %ax
  rep stosb
  # Addresses are formed from the 32-bit registers: their upper halves must be 0.
  movzwl %sp, %esp
  xorl %ebp, %ebp

  movw $__init_array_start, %bx
.Lnext_constructor:
  cmpw $__init_array_end, %bx
  jae .Lconstructed
  pushw %bx
  calll *(%bx)
  popw %bx
  addw $4, %bx
  jmp .Lnext_constructor
.Lconstructed:
  calll main
  movb $0x4C, %ah
  int $0x21

.Lnot_386:
  movw $.Lnot_386_text, %dx
  movw $.Lnot_386_end - .Lnot_386_text, %cx
  jmp .Lrefuse
.Lno_memory:
  movw $.Lno_memory_text, %dx
  movw $.Lno_memory_end - .Lno_memory_text, %cx
.Lrefuse:
  movw $2, %bx
  movb $0x40, %ah
  int $0x21
  movw $0x4C02, %ax
  int $0x21

.Lnot_386_text:
  .ascii "tumbledoc: needs a 386 or later\r\n"
.Lnot_386_end:
.Lno_memory_text:
  .ascii "tumbledoc: not enough memory: needs "
  .byte __needed_kb_tens, __needed_kb_units
  .ascii " KB free\r\n"
.Lno_memory_end:

  .code16gcc
  .previous
)");
