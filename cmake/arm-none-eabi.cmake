# Cross toolchain for the STM32F103 (Cortex-M3, no FPU): Debian's
# gcc-arm-none-eabi with newlib-nano. Use with
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake ...

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# The gcc driver runs arm-none-eabi-as with the same target flags.
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)

# Nothing can be run on the build machine, so probe by building a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Soft float throughout, and no -ffast-math: the firmware's floating-point
# steps must be exact IEEE operations.
set(_veltor_arch "-mcpu=cortex-m3 -mthumb -mfloat-abi=soft")
set(_veltor_common "${_veltor_arch} -Os -ffunction-sections -fdata-sections -fstack-usage")
set(_veltor_cxx "-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")

set(CMAKE_C_FLAGS_INIT "${_veltor_common}")
set(CMAKE_CXX_FLAGS_INIT "${_veltor_common} ${_veltor_cxx}")
set(CMAKE_ASM_FLAGS_INIT "${_veltor_arch}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostartfiles --specs=nano.specs -Wl,--gc-sections")

# -Os comes from the flags above for every build type; no -O level here.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_FLAGS_DEBUG_INIT "-g")
  set(CMAKE_${_lang}_FLAGS_RELEASE_INIT "-DNDEBUG")
  set(CMAKE_${_lang}_FLAGS_MINSIZEREL_INIT "-DNDEBUG")
  set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO_INIT "-g -DNDEBUG")
endforeach()

# Programs come from the build machine; headers and libraries only from the
# toolchain's own sysroot.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
