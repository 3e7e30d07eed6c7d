# Host build: the virtual board, the firmware compiled against it, the tools
# and the tests.
set(VELTOR_HOST_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)

option(VELTOR_SANITIZE "Build with AddressSanitizer and UBSan" ON)
if(VELTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

add_subdirectory(board)
if(EXISTS ${CMAKE_SOURCE_DIR}/emu/CMakeLists.txt)
  add_subdirectory(emu)
endif()

# The firmware for the virtual board. Its main, printf, fputc and fgetc take
# private names through a forced header; registers go to the board's bus.
add_library(veltor_firmware_host STATIC
  user/main.cpp
  ${VELTOR_FIRMWARE_MODULES}
  ${VELTOR_PLATFORM_SOURCES}
  platform/host/host_register.cpp
  platform/host/bus_bridge.cpp)
target_include_directories(veltor_firmware_host PUBLIC ${VELTOR_FIRMWARE_INCLUDES}
                                                       ${CMAKE_SOURCE_DIR}/platform/host)
target_compile_definitions(veltor_firmware_host PUBLIC VELTOR_HOST)
target_compile_options(veltor_firmware_host PRIVATE ${VELTOR_HOST_WARNINGS}
  -include ${CMAKE_SOURCE_DIR}/platform/host/firmware_host_names.h)
target_link_libraries(veltor_firmware_host PUBLIC veltor_board)

# The second firmware program, VELTOR-focus, on the virtual board.
if(EXISTS ${CMAKE_SOURCE_DIR}/user/focus/CMakeLists.txt)
  add_subdirectory(user/focus)
endif()

add_subdirectory(tools)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
