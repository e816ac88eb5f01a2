# The document and the viewer for a build whose programs cannot run on the build machine (DOS,
# the web page): the table generator is built by the build machine's own compiler, checks the
# guide and writes the document table, and the document and viewer libraries are made from it as
# the other builds have them. Included by cmake/Dos.cmake and cmake/Web.cmake, after the console
# (add_subdirectory(console)) for the viewer to link.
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

add_library(document STATIC document/document.cpp ${doc_table})
target_include_directories(document PUBLIC ${PROJECT_SOURCE_DIR})
add_library(viewer STATIC viewer/viewer.cpp)
target_link_libraries(viewer PUBLIC document console_core)
