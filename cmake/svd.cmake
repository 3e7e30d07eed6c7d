# The target build's VELTOR.svd: the chip description's SVD generator
# compiled with the host's C++ compiler (it is standard C++ only) and run
# at build time. The host build makes the same file with its own targets.
find_program(VELTOR_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(_chip ${CMAKE_SOURCE_DIR}/board/chip)
set(_text ${CMAKE_SOURCE_DIR}/board/text)
file(GLOB _chip_sources CONFIGURE_DEPENDS ${_chip}/src/*.cpp)
list(APPEND _chip_sources ${_text}/src/xml_escape.cpp)
file(GLOB _chip_headers CONFIGURE_DEPENDS ${_chip}/src/*.h ${_chip}/include/chip/*.h
     ${_text}/include/board/text/xml_escape.h)
set(_generator ${CMAKE_BINARY_DIR}/host-tools/veltor-svd)
add_custom_command(OUTPUT ${_generator}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
  COMMAND ${VELTOR_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -I${_chip}/include
          -I${_text}/include ${_chip_sources} -o ${_generator}
  DEPENDS ${_chip_sources} ${_chip_headers}
  COMMENT "Building the SVD generator with the host compiler")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/VELTOR.svd
  COMMAND ${_generator} ${CMAKE_BINARY_DIR}/VELTOR.svd
  DEPENDS ${_generator}
  COMMENT "Writing VELTOR.svd")
add_custom_target(veltor_svd_file ALL DEPENDS ${CMAKE_BINARY_DIR}/VELTOR.svd)
