# Post-link check of a firmware image, run as
#   cmake -DNAME=... -DELF=... -DMAP=... -DSIZE_TOOL=... -DNM_TOOL=...
#         -DFLASH_BYTES=... -DRAM_BYTES=... -P image_report.cmake
#
# Prints flash use (text + data) and RAM use (data + bss, stack included),
# then fails if the image contains a heap. On failure the ELF (and any older
# .bin/.hex) is removed, so the next build links and checks again instead of
# taking the image as up to date.

foreach(var NAME ELF MAP SIZE_TOOL NM_TOOL FLASH_BYTES RAM_BYTES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "image_report.cmake: -D${var}=... is missing")
  endif()
endforeach()

function(fail)
  string(JOIN "" text ${ARGV})
  string(REGEX REPLACE "\\.elf$" "" base "${ELF}")
  file(REMOVE "${ELF}" "${base}.bin" "${base}.hex")
  message(FATAL_ERROR "${NAME}: ${text}")
endfunction()

# "<used> of <total> bytes (<p.p>%)"
function(usage out used total)
  math(EXPR permille "(${used} * 1000 + ${total} / 2) / ${total}")
  math(EXPR whole "${permille} / 10")
  math(EXPR tenth "${permille} % 10")
  set(${out} "${used} of ${total} bytes (${whole}.${tenth}%)" PARENT_SCOPE)
endfunction()

# --- size report ---------------------------------------------------------

execute_process(COMMAND "${SIZE_TOOL}" -B "${ELF}"
                OUTPUT_VARIABLE size_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("${SIZE_TOOL} failed on ${ELF}")
endif()
# Berkeley format: a header line, then "text data bss dec hex filename".
if(NOT size_out MATCHES "\n[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
  fail("cannot read the output of ${SIZE_TOOL}:\n${size_out}")
endif()
set(text ${CMAKE_MATCH_1})
set(data ${CMAKE_MATCH_2})
set(bss ${CMAKE_MATCH_3})

execute_process(COMMAND "${NM_TOOL}" "${ELF}"
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("${NM_TOOL} failed on ${ELF}")
endif()

set(stack "")
if(nm_out MATCHES "([0-9a-fA-F]+) [A-Za-z] __stack_start\n")
  set(bottom "0x${CMAKE_MATCH_1}")
  if(nm_out MATCHES "([0-9a-fA-F]+) [A-Za-z] __initial_sp\n")
    math(EXPR stack_bytes "0x${CMAKE_MATCH_1} - ${bottom}")
    set(stack ", stack ${stack_bytes} of it")
  endif()
endif()

math(EXPR flash_used "${text} + ${data}")
math(EXPR ram_used "${data} + ${bss}")
usage(flash_line ${flash_used} ${FLASH_BYTES})
usage(ram_line ${ram_used} ${RAM_BYTES})
message(STATUS "${NAME}: flash ${flash_line}: text ${text} + data ${data}")
message(STATUS "${NAME}: RAM   ${ram_line}: data ${data} + bss ${bss}${stack}")

# --- no heap -------------------------------------------------------------

set(heap_names "malloc|free|_sbrk|_malloc_r|_free_r")
set(found "")

# Every symbol of the image, defined or only referenced.
string(REPLACE "\n" ";" nm_lines "${nm_out}")
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^[0-9a-fA-F ]* [A-Za-z] (${heap_names})$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The memory map part of the map file lists only what was kept, a symbol as
# "<address>  <name>" and a function section as ".text.<name>".
if(EXISTS "${MAP}")
  file(READ "${MAP}" map_text)
  string(FIND "${map_text}" "Linker script and memory map" at)
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${map_text}" ${at} -1 map_text)
  endif()
  string(REGEX MATCHALL "[ \t]0x[0-9a-fA-F]+[ \t]+(${heap_names})[\r\n]" hits "${map_text}")
  string(REGEX MATCHALL "\\.text\\.(${heap_names})[ \t\r\n]" sections "${map_text}")
  foreach(hit IN LISTS hits sections)
    string(REGEX MATCH "(${heap_names})[ \t\r\n]*$" name "${hit}")
    string(STRIP "${name}" name)
    list(APPEND found "${name}")
  endforeach()
else()
  fail("map file ${MAP} was not written")
endif()

if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found ", " found)
  fail("the image links a heap (${found}): the firmware must not allocate.\n"
       "See 'Archive member included' in ${MAP} for what pulled it in.")
endif()
