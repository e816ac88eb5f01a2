# The reader as TUMBLDOC.COM: the document, the viewer and the console core, unchanged, with the
# DOS back end (console/dos), linked at 0x100 by console/dos/com.ld; then the memory check and
# the zip for DOS users. Included by the top CMakeLists.txt under cmake/dos-toolchain.cmake.
set(dos_dir ${PROJECT_SOURCE_DIR}/console/dos)

# -Os: the image, its data and the stack share one 64 KB segment. The call graph with each
# function's stack use goes beside each object for the stack check below.
add_compile_options(-Os -Wall -Wextra -Wpedantic -Wshadow -fcallgraph-info=su)
if(TUMBLEDOC_WERROR)
  add_compile_options(-Werror)
endif()

# The table generator runs on the build machine, so it is built by the build machine's compiler.
set(TUMBLEDOC_HOST_CXX c++ CACHE STRING "The build machine's C++ compiler, for the table generator")
set(gen_doc_table ${PROJECT_BINARY_DIR}/gen_doc_table)
add_custom_command(
  OUTPUT ${gen_doc_table}
  COMMAND ${TUMBLEDOC_HOST_CXX} -std=c++20 -O2 -I${PROJECT_SOURCE_DIR}
          ${PROJECT_SOURCE_DIR}/document/gen_doc_table.cpp
          ${PROJECT_SOURCE_DIR}/document/doc_check.cpp -o ${gen_doc_table}
  DEPENDS ${PROJECT_SOURCE_DIR}/document/gen_doc_table.cpp
          ${PROJECT_SOURCE_DIR}/document/doc_check.cpp ${PROJECT_SOURCE_DIR}/document/doc_check.h
          ${PROJECT_SOURCE_DIR}/document/document.h
  COMMENT "Building the table generator for the build machine"
  VERBATIM)
set(TUMBLEDOC_GUIDE ${PROJECT_SOURCE_DIR}/document/guide.txt CACHE FILEPATH
    "The guide text compiled into the program")
set(doc_table ${PROJECT_BINARY_DIR}/doc_table.cpp)
add_custom_command(
  OUTPUT ${doc_table}
  COMMAND ${gen_doc_table} ${TUMBLEDOC_GUIDE} ${doc_table}
  DEPENDS ${gen_doc_table} ${TUMBLEDOC_GUIDE}
  COMMENT "Checking document/guide.txt and compiling it into the document table"
  VERBATIM)

add_executable(tumbldoc
  ${dos_dir}/start.cpp
  ${dos_dir}/interim_main.cpp
  viewer/viewer.cpp
  document/document.cpp
  ${doc_table}
  console/console.cpp
  console/screen.cpp
  ${dos_dir}/interim_session.cpp
  ${dos_dir}/dos_host.cpp
  ${dos_dir}/dos_calls.cpp
  ${dos_dir}/backend.cpp
  ${dos_dir}/runtime.cpp)
target_include_directories(tumbldoc PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(tumbldoc PROPERTIES SUFFIX .elf LINK_DEPENDS ${dos_dir}/com.ld)
target_link_options(tumbldoc PRIVATE -T ${dos_dir}/com.ld -Wl,-Map=${PROJECT_BINARY_DIR}/tumbldoc.map)

# The .COM is the loaded sections from 0x100 on; then the image end and the deepest stack use,
# from the objects' call graphs, against the 64 KB segment.
set(com ${PROJECT_BINARY_DIR}/TUMBLDOC.COM)
add_custom_command(TARGET tumbldoc POST_BUILD
  COMMAND objcopy -O binary -j .text -j .rodata -j .init_array -j .data
          $<TARGET_FILE:tumbldoc> ${com}
  COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:tumbldoc> -DCOM=${com}
          -DOBJECT_DIR=${PROJECT_BINARY_DIR}/CMakeFiles/tumbldoc.dir -DAWK_SCRIPT=${PROJECT_SOURCE_DIR}/cmake/dos_stack.awk
          -P ${PROJECT_SOURCE_DIR}/cmake/DosMemoryCheck.cmake
  VERBATIM)
