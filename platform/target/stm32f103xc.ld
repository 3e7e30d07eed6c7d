/*
 * Linker script for the STM32F103xC (the smallest high-density part):
 * 256 KiB flash at 0x08000000, 48 KiB SRAM at 0x20000000.
 *
 * Flash: vector table, code, constant data, initial values of .data.
 * SRAM:  .data, .bss, then the 512-byte main stack. The start-up code zeroes
 *        _sbss.._ebss, which covers the stack too.
 * There is no heap and no `end` symbol, so nothing can grow one with _sbrk.
 */

ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 256K
  RAM   (rw)  : ORIGIN = 0x20000000, LENGTH = 48K
}

__stack_size = 512;

SECTIONS
{
  /* Fetched by the core at reset: must sit at the very start of flash. */
  .isr_vector ORIGIN(FLASH) :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  .text : ALIGN(4)
  {
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
  } > FLASH

  .rodata : ALIGN(4)
  {
    *(.rodata .rodata.* .gnu.linkonce.r.*)
  } > FLASH

  /* Unwind tables that libgcc's helpers may still carry. */
  .ARM.extab :
  {
    *(.ARM.extab* .gnu.linkonce.armextab.*)
  } > FLASH

  .ARM.exidx :
  {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  } > FLASH

  /* Nothing runs constructor tables before main: collected here only so that
     the ASSERT below catches a static object that needs one. */
  .init_array :
  {
    KEEP(*(.preinit_array))
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
  } > FLASH
  ASSERT(SIZEOF(.init_array) == 0,
         "a static object needs run-time construction: make it constant-initialised")

  /* main never returns, so destructor tables are never run. */
  /DISCARD/ :
  {
    *(.fini_array .fini_array.*)
  }

  .data : ALIGN(4)
  {
    _sdata = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > FLASH
  _sidata = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    _sbss = .;
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(4);
  } > RAM

  /* Main stack, last in the zero-initialised region; grows down from
     __initial_sp towards __stack_limit. */
  .stack (NOLOAD) : ALIGN(8)
  {
    __stack_start = .;
    __stack_limit = .;
    . += __stack_size;
    __initial_sp = .;
  } > RAM
  _ebss = .;

  ASSERT(__initial_sp % 8 == 0, "stack top must be 8-byte aligned")
  ASSERT(_sidata + SIZEOF(.data) <= ORIGIN(FLASH) + LENGTH(FLASH),
         "image does not fit in flash")
  ASSERT(_ebss <= ORIGIN(RAM) + LENGTH(RAM), "static data and stack do not fit in RAM")
}
