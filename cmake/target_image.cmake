# Firmware image rules for the cross build.
#
#   veltor_add_image(<NAME> SOURCES <files...> [LIBS <targets...>])
#
# links ${CMAKE_BINARY_DIR}/<NAME>.elf from the sources and the start-up file
# with the STM32F103xC linker script, and writes <NAME>.map, <NAME>.bin and
# <NAME>.hex beside it. After each link it prints the flash and RAM use and
# fails if the image contains a heap (malloc, free, _sbrk, _malloc_r, _free_r).
# The image named VELTOR also gets the `flash` target: openocd with an ST-Link.

include_guard(GLOBAL)

enable_language(ASM)

get_filename_component(VELTOR_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VELTOR_STARTUP_FILE "${VELTOR_SOURCE_ROOT}/startup/startup_stm32f10x_hd.s")
set(VELTOR_LINKER_SCRIPT "${VELTOR_SOURCE_ROOT}/platform/target/stm32f103xc.ld")
set(_veltor_cmake_dir "${CMAKE_CURRENT_LIST_DIR}")

# STM32F103xC, as in the linker script.
set(VELTOR_FLASH_BYTES 262144)
set(VELTOR_RAM_BYTES 49152)

find_program(VELTOR_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(VELTOR_SIZE arm-none-eabi-size REQUIRED)
find_program(VELTOR_NM arm-none-eabi-nm REQUIRED)

function(veltor_add_image name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "veltor_add_image(${name}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "veltor_add_image(${name}): SOURCES is empty")
  endif()

  set(out "${CMAKE_BINARY_DIR}/${name}")

  add_executable(${name} ${arg_SOURCES} "${VELTOR_STARTUP_FILE}")
  set_target_properties(${name} PROPERTIES
    SUFFIX ".elf"
    # A generator expression keeps multi-config generators from adding a
    # per-configuration subdirectory.
    RUNTIME_OUTPUT_DIRECTORY "$<1:${CMAKE_BINARY_DIR}>"
    LINK_DEPENDS "${VELTOR_LINKER_SCRIPT}"
    ADDITIONAL_CLEAN_FILES "${out}.map;${out}.bin;${out}.hex")
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Werror>
    $<$<COMPILE_LANGUAGE:ASM>:-Wa,--fatal-warnings>)
  target_link_options(${name} PRIVATE
    "-T${VELTOR_LINKER_SCRIPT}"
    "-Wl,-Map=${out}.map"
    "-Wl,--fatal-warnings")
  if(arg_LIBS)
    target_link_libraries(${name} PRIVATE ${arg_LIBS})
  endif()

  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            "-DNAME=${name}"
            "-DELF=$<TARGET_FILE:${name}>"
            "-DMAP=${out}.map"
            "-DSIZE_TOOL=${VELTOR_SIZE}"
            "-DNM_TOOL=${VELTOR_NM}"
            "-DFLASH_BYTES=${VELTOR_FLASH_BYTES}"
            "-DRAM_BYTES=${VELTOR_RAM_BYTES}"
            -P "${_veltor_cmake_dir}/image_report.cmake"
    COMMAND "${VELTOR_OBJCOPY}" -O binary "$<TARGET_FILE:${name}>" "${out}.bin"
    COMMAND "${VELTOR_OBJCOPY}" -O ihex "$<TARGET_FILE:${name}>" "${out}.hex"
    BYPRODUCTS "${out}.bin" "${out}.hex"
    VERBATIM)

  if(name STREQUAL "VELTOR")
    add_custom_target(flash
      COMMAND "${CMAKE_COMMAND}" "-DELF=${name}.elf" -P "${_veltor_cmake_dir}/flash.cmake"
      WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
      USES_TERMINAL
      VERBATIM)
    add_dependencies(flash ${name})
  endif()
  veltor_report_stack_depth(${name} ${arg_LIBS})
endfunction()

# Debug information for gdb (source lines, locals, statics); the code is the
# same with or without it. Set here rather than in the toolchain file so that
# a build tree configured before it picks it up at its next build.
add_compile_options(-g)

# Static worst-case stack depth, printed after each link of an image: frames
# from the compiler's call-graph files, calls from the image's disassembly.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fcallgraph-info=su>)
find_program(VELTOR_PYTHON python3)
find_program(VELTOR_OBJDUMP arm-none-eabi-objdump)
# The image's own objects and those of its libraries (given after the name).
function(veltor_report_stack_depth name)
  if(VELTOR_PYTHON AND VELTOR_OBJDUMP)
    set(dirs "")
    foreach(target ${name} ${ARGN})
      list(APPEND dirs --build-dir "${CMAKE_BINARY_DIR}/CMakeFiles/${target}.dir")
    endforeach()
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND "${VELTOR_PYTHON}" "${VELTOR_SOURCE_ROOT}/tools/stack_depth/stack_depth.py"
              --elf "$<TARGET_FILE:${name}>" ${dirs} --objdump "${VELTOR_OBJDUMP}"
      VERBATIM)
  endif()
endfunction()
