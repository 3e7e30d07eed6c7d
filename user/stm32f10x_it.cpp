#include "stm32f10x_it.h"

namespace {
// A fault leaves the firmware here until a hardware reset: no output, no
// restart. The empty asm statement keeps the loop from being optimised away.
[[noreturn]] void stop_for_good() {
  for (;;) {
    __asm__ volatile("");
  }
}
}  // namespace

// Nothing raises these; an NMI returns and the interrupted code goes on.
void NMI_Handler(void) {}
void SVC_Handler(void) {}
void DebugMon_Handler(void) {}
void PendSV_Handler(void) {}
void SysTick_Handler(void) {}

// The configurable faults are never enabled, so every fault is a hard fault.
void HardFault_Handler(void) {
  stop_for_good();
}
void MemManage_Handler(void) {
  stop_for_good();
}
void BusFault_Handler(void) {
  stop_for_good();
}
void UsageFault_Handler(void) {
  stop_for_good();
}
