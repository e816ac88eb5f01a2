# After the .COM is linked: where the image ends in its 64 KB segment and how deep the stack can
# go (from the compiler's call graphs, cmake/dos_stack.awk); fails when the stack that is left
# after the deepest use is under 4 KB, or when the deepest use is more than the stack the
# start-up code asks DOS for (__stack_room: a smaller memory block is refused).
#   cmake -DELF=... -DCOM=... -DBUILD_DIR=... -DAWK_SCRIPT=... -P DosMemoryCheck.cmake
set(segment_top 0xFFFE)  # DOS starts a .COM with SP here
# Hardware interrupts and the video BIOS run on the program's stack; DOS calls switch to DOS's.
set(interrupt_reserve 512)
set(least_left 4096)

execute_process(COMMAND nm ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(name __image_end __bss_start __init_array_start __stack_room)
  string(REGEX MATCH "([0-9a-f]+) [A-Za-z] ${name}\n" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "${ELF} has no ${name}")
  endif()
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()

# The objects TUMBLDOC.COM is linked from: its own, its start-up code's and its libraries'.
file(GLOB_RECURSE graphs
  ${BUILD_DIR}/CMakeFiles/tumbldoc.dir/*.ci ${BUILD_DIR}/CMakeFiles/document.dir/*.ci
  ${BUILD_DIR}/CMakeFiles/viewer.dir/*.ci ${BUILD_DIR}/console/*.ci)
execute_process(COMMAND awk -f ${AWK_SCRIPT} ${graphs}
  OUTPUT_VARIABLE deepest_report RESULT_VARIABLE awk_status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT awk_status EQUAL 0)
  message(FATAL_ERROR "stack check: ${deepest_report}")
endif()
string(REGEX MATCH "^[0-9]+" deepest "${deepest_report}")

file(SIZE ${COM} com_size)
math(EXPR room "${segment_top} - ${__image_end}")
math(EXPR left "${room} - ${deepest} - ${interrupt_reserve}")
math(EXPR end_hex "${__image_end}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR code_data "${__init_array_start} - 0x100")
math(EXPR bss "${__image_end} - ${__bss_start}")
message(STATUS "TUMBLDOC.COM: ${com_size} bytes; image end ${end_hex} (code and read-only data "
  "${code_data}, .bss ${bss}); stack room ${room}, deepest use ${deepest_report}, "
  "interrupts ${interrupt_reserve}, left ${left}")
math(EXPR asked "${deepest} + ${interrupt_reserve}")
if(asked GREATER __stack_room)
  file(REMOVE ${COM})
  message(FATAL_ERROR "TUMBLDOC.COM needs ${asked} bytes of stack, more than the ${__stack_room} "
    "the start-up code makes sure of")
endif()
if(left LESS least_left)
  file(REMOVE ${COM})
  message(FATAL_ERROR "TUMBLDOC.COM would leave ${left} bytes of stack, under ${least_left}")
endif()
