/*
 * Start-up for the STM32F10x high-density line (Cortex-M3, Thumb-2).
 *
 * Vector table, reset entry and default exception handlers. The reset entry
 * initialises static data in assembly: a C loop would be turned into a
 * memcpy/memset call that pushes onto the stack the fill is clearing.
 *
 * Symbols from the linker script:
 *   __initial_sp        top of the 512-byte main stack
 *   _sidata             flash address of the initial values of .data
 *   _sdata, _edata      .data in SRAM (word aligned)
 *   _sbss, _ebss        zero-initialised region, stack included (word aligned)
 */

    .syntax unified
    .cpu cortex-m3
    .thumb

/* Core reset stack pointer: SRAM start + 1 KiB. Only the code before the
   reset entry moves the stack to __initial_sp runs on it, and that code
   pushes nothing. */
    .equ BOOT_SP, 0x20000400

/* ------------------------------------------------------------------------ */
/* Reset entry                                                               */
/* ------------------------------------------------------------------------ */

    .section .text.Reset_Handler, "ax", %progbits
    .global Reset_Handler
    .type Reset_Handler, %function
    .thumb_func
Reset_Handler:
    bl      SystemInit_ExtMemCtl

    ldr     r0, =__initial_sp
    msr     msp, r0

    /* Copy the initial values of .data from flash. */
    ldr     r0, =_sidata
    ldr     r1, =_sdata
    ldr     r2, =_edata
    b       2f
1:  ldr     r3, [r0], #4
    str     r3, [r1], #4
2:  cmp     r1, r2
    blo     1b

    /* Zero the .bss region and the stack; nothing has been pushed yet. */
    ldr     r1, =_sbss
    ldr     r2, =_ebss
    movs    r3, #0
    b       4f
3:  str     r3, [r1], #4
4:  cmp     r1, r2
    blo     3b

    /* The clock is set up by main itself (SystemInit). */
    bl      main
5:  b       5b
    .size Reset_Handler, . - Reset_Handler
    .ltorg

/* Hook for an external memory controller: none on this board. Uses no stack. */
    .section .text.SystemInit_ExtMemCtl, "ax", %progbits
    .weak SystemInit_ExtMemCtl
    .type SystemInit_ExtMemCtl, %function
    .thumb_func
SystemInit_ExtMemCtl:
    bx      lr
    .size SystemInit_ExtMemCtl, . - SystemInit_ExtMemCtl

/* ------------------------------------------------------------------------ */
/* Default handlers                                                          */
/* ------------------------------------------------------------------------ */

/* Any device interrupt that no module claims stops here. */
    .section .text.Default_Handler, "ax", %progbits
    .global Default_Handler
    .type Default_Handler, %function
    .thumb_func
Default_Handler:
    b       .
    .size Default_Handler, . - Default_Handler

/* Weak endless-loop version of a system handler, one loop each so that a
   debugger shows which exception arrived. */
    .macro system_handler name
    .section .text.\name, "ax", %progbits
    .weak \name
    .type \name, %function
    .thumb_func
\name:
    b       .
    .size \name, . - \name
    .endm

    system_handler NMI_Handler
    system_handler HardFault_Handler
    system_handler MemManage_Handler
    system_handler BusFault_Handler
    system_handler UsageFault_Handler
    system_handler SVC_Handler
    system_handler DebugMon_Handler
    system_handler PendSV_Handler
    system_handler SysTick_Handler

/* ------------------------------------------------------------------------ */
/* Vector table                                                              */
/* ------------------------------------------------------------------------ */

/* One device vector: a weak alias of Default_Handler, so a module takes the
   interrupt over by defining a function of that name. */
    .macro irq name
    .weak \name
    .thumb_set \name, Default_Handler
    .word   \name
    .endm

    .section .isr_vector, "a", %progbits
    .global __isr_vector
    .type __isr_vector, %object
__isr_vector:
    .word   BOOT_SP
    .word   Reset_Handler
    .word   NMI_Handler
    .word   HardFault_Handler
    .word   MemManage_Handler
    .word   BusFault_Handler
    .word   UsageFault_Handler
    .word   0
    .word   0
    .word   0
    .word   0
    .word   SVC_Handler
    .word   DebugMon_Handler
    .word   0
    .word   PendSV_Handler
    .word   SysTick_Handler

    /* Device interrupts 0..59, reference-manual order. */
    irq     WWDG_IRQHandler
    irq     PVD_IRQHandler
    irq     TAMPER_IRQHandler
    irq     RTC_IRQHandler
    irq     FLASH_IRQHandler
    irq     RCC_IRQHandler
    irq     EXTI0_IRQHandler
    irq     EXTI1_IRQHandler
    irq     EXTI2_IRQHandler
    irq     EXTI3_IRQHandler
    irq     EXTI4_IRQHandler
    irq     DMA1_Channel1_IRQHandler
    irq     DMA1_Channel2_IRQHandler
    irq     DMA1_Channel3_IRQHandler
    irq     DMA1_Channel4_IRQHandler
    irq     DMA1_Channel5_IRQHandler
    irq     DMA1_Channel6_IRQHandler
    irq     DMA1_Channel7_IRQHandler
    irq     ADC1_2_IRQHandler
    irq     USB_HP_CAN1_TX_IRQHandler
    irq     USB_LP_CAN1_RX0_IRQHandler
    irq     CAN1_RX1_IRQHandler
    irq     CAN1_SCE_IRQHandler
    irq     EXTI9_5_IRQHandler
    irq     TIM1_BRK_IRQHandler
    irq     TIM1_UP_IRQHandler
    irq     TIM1_TRG_COM_IRQHandler
    irq     TIM1_CC_IRQHandler
    irq     TIM2_IRQHandler
    irq     TIM3_IRQHandler
    irq     TIM4_IRQHandler
    irq     I2C1_EV_IRQHandler
    irq     I2C1_ER_IRQHandler
    irq     I2C2_EV_IRQHandler
    irq     I2C2_ER_IRQHandler
    irq     SPI1_IRQHandler
    irq     SPI2_IRQHandler
    irq     USART1_IRQHandler
    irq     USART2_IRQHandler
    irq     USART3_IRQHandler
    irq     EXTI15_10_IRQHandler
    irq     RTCAlarm_IRQHandler
    irq     USBWakeUp_IRQHandler
    irq     TIM8_BRK_IRQHandler
    irq     TIM8_UP_IRQHandler
    irq     TIM8_TRG_COM_IRQHandler
    irq     TIM8_CC_IRQHandler
    irq     ADC3_IRQHandler
    irq     FSMC_IRQHandler
    irq     SDIO_IRQHandler
    irq     TIM5_IRQHandler
    irq     SPI3_IRQHandler
    irq     UART4_IRQHandler
    irq     UART5_IRQHandler
    irq     TIM6_IRQHandler
    irq     TIM7_IRQHandler
    irq     DMA2_Channel1_IRQHandler
    irq     DMA2_Channel2_IRQHandler
    irq     DMA2_Channel3_IRQHandler
    irq     DMA2_Channel4_5_IRQHandler

    /* 16 core words + 60 device vectors. */
    .if (. - __isr_vector) != 76 * 4
    .error "vector table must be 76 words"
    .endif
    .size __isr_vector, . - __isr_vector
