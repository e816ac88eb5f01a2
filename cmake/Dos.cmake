# The reader as TUMBLDOC.COM: the document, the viewer and the console core, unchanged, with the
# DOS back end (console/dos), linked at 0x100 by console/dos/com.ld; then the memory check and
# the zip for DOS users. Included by the top CMakeLists.txt under cmake/dos-toolchain.cmake.
# -Os: the image, its data and the stack share one 64 KB segment. The call graph with each
# function's stack use goes beside each object for the stack check below.
add_compile_options(-Os -Wall -Wextra -Wpedantic -Wshadow -fcallgraph-info=su)
if(TUMBLEDOC_WERROR)
  add_compile_options(-Werror)
endif()

# The console's core and the DOS back end (console/dos, which also says how a .COM is made);
# the document and the viewer as the other builds have them (cmake/CrossDocument.cmake).
add_subdirectory(console)
include(${PROJECT_SOURCE_DIR}/cmake/CrossDocument.cmake)

dos_program(tumbldoc TUMBLDOC.COM viewer/main.cpp)
target_link_libraries(tumbldoc PRIVATE viewer console)

# Where the image ends and how deep the stack can go (from the objects' call graphs), against
# the 64 KB segment.
add_custom_command(TARGET tumbldoc POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:tumbldoc> -DCOM=${PROJECT_BINARY_DIR}/TUMBLDOC.COM
          -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DAWK_SCRIPT=${PROJECT_SOURCE_DIR}/cmake/dos_stack.awk
          -P ${PROJECT_SOURCE_DIR}/cmake/DosMemoryCheck.cmake
  VERBATIM)

# The DOSBox case's helpers (tests/real/terminals/dos.sh): keys typed ahead, the state a program
# left, a wait that shows nothing, a program run in a memory hole or with DOS's break check.
if(TUMBLEDOC_TESTS)
  dos_program(dos_stuff STUFF.COM tests/real/dos/stuff.cpp)
  dos_program(dos_state STATE.COM tests/real/dos/state.cpp)
  dos_program(dos_hold HOLD.COM tests/real/dos/hold.cpp)
  dos_program(dos_run RUN.COM tests/real/dos/run.cpp)
endif()

# The zip for DOS users: TUMBLDOC\ with the .COM, README.TXT (packaging/README-DOS.TXT) and
# LICENSE.TXT, the texts in DOS's CR LF line ends.
set(zip_root ${PROJECT_BINARY_DIR}/zip)
set(zip_dir ${zip_root}/TUMBLDOC)
set(zip ${PROJECT_BINARY_DIR}/tumbledoc-${PROJECT_VERSION}-dos.zip)
foreach(pair "packaging/README-DOS.TXT README.TXT" "LICENSE LICENSE.TXT")
  separate_arguments(pair)
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${PROJECT_SOURCE_DIR}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${zip_dir}/${to} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
endforeach()
# Packed the same from any checkout at any time (cmake/ZipTree.cmake).
add_custom_command(
  OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/TUMBLDOC.COM ${zip_dir}/TUMBLDOC.COM
  COMMAND ${CMAKE_COMMAND} -DDIR=${zip_root} -DZIP=${zip}
          -P ${PROJECT_SOURCE_DIR}/cmake/ZipTree.cmake
  DEPENDS tumbldoc ${zip_dir}/README.TXT ${zip_dir}/LICENSE.TXT
          ${PROJECT_SOURCE_DIR}/cmake/ZipTree.cmake ${PROJECT_SOURCE_DIR}/cmake/Reproducible.cmake
          ${PROJECT_SOURCE_DIR}/packaging/changelog.in
  COMMENT "Packing ${zip}"
  VERBATIM)
add_custom_target(dos_zip ALL DEPENDS ${zip})
