# The sensor's firmware image: a build input of exactly 1986 bytes, named by
# VELTOR_SROM_IMAGE. Without it the build makes a deterministic stand-in that
# the board's sensor model accepts. Writes generated/srom.h (the SROM table)
# and generated/srom.bin (the bytes, for the simulator's sensor).
set(VELTOR_SROM_IMAGE "" CACHE FILEPATH "Sensor firmware image (exactly 1986 bytes)")
set(VELTOR_SROM_SIZE 1986)
set(_srom_dir "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${_srom_dir}")

if(VELTOR_SROM_IMAGE)
  if(NOT EXISTS "${VELTOR_SROM_IMAGE}")
    message(FATAL_ERROR "VELTOR_SROM_IMAGE: ${VELTOR_SROM_IMAGE} does not exist")
  endif()
  file(SIZE "${VELTOR_SROM_IMAGE}" _srom_size)
  if(NOT _srom_size EQUAL VELTOR_SROM_SIZE)
    message(FATAL_ERROR "VELTOR_SROM_IMAGE: ${VELTOR_SROM_IMAGE} is ${_srom_size} bytes; "
                        "the sensor's image must be exactly ${VELTOR_SROM_SIZE} bytes")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELTOR_SROM_IMAGE}")
  file(READ "${VELTOR_SROM_IMAGE}" _srom_hex HEX)
  set(VELTOR_SROM_STAND_IN OFF)
else()
  message(STATUS "VELTOR_SROM_IMAGE not set: using a generated stand-in sensor image")
  # A 16-bit linear-feedback sequence: reproducible and free of long runs.
  set(_lfsr 0xACE1)
  set(_srom_hex "")
  foreach(_i RANGE 1 ${VELTOR_SROM_SIZE})
    math(EXPR _bit "((${_lfsr} >> 0) ^ (${_lfsr} >> 2) ^ (${_lfsr} >> 3) ^ (${_lfsr} >> 5)) & 1")
    math(EXPR _lfsr "(${_lfsr} >> 1) | (${_bit} << 15)")
    math(EXPR _byte "(${_lfsr} ^ (${_lfsr} >> 8)) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${_byte}" 2 -1 _digits)
    string(LENGTH "${_digits}" _len)
    if(_len EQUAL 1)
      set(_digits "0${_digits}")
    endif()
    string(APPEND _srom_hex "${_digits}")
  endforeach()
  set(VELTOR_SROM_STAND_IN ON)
endif()

string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," _srom_list "${_srom_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " _srom_list "${_srom_list}")
file(CONFIGURE OUTPUT "${_srom_dir}/srom.h" CONTENT
"// Generated at configure time: the sensor's firmware image, sent byte for
// byte at power-up. Only the sensor module includes this header.
#pragma once

extern const unsigned char SROM[${VELTOR_SROM_SIZE}];
const unsigned char SROM[${VELTOR_SROM_SIZE}] = {
  ${_srom_list}
};
" @ONLY)
