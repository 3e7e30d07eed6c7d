# Writes the firmware image to the board through an ST-Link with openocd, run
# from the build directory as
#   cmake -DELF=VELTOR.elf -P flash.cmake

if(NOT DEFINED ELF)
  set(ELF VELTOR.elf)
endif()

find_program(OPENOCD openocd)
if(NOT OPENOCD)
  message(FATAL_ERROR "flash: openocd not found (install Debian's openocd package)")
endif()

execute_process(
  COMMAND "${OPENOCD}" -f interface/stlink.cfg -f target/stm32f1x.cfg
          -c "program ${ELF} verify reset exit"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "flash: no ST-Link probe answered (is the board connected?)")
endif()
