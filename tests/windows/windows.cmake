# The Windows build's tests. The unit tests that need no terminal, run by ctest through Wine (the
# toolchain file's emulator): the screen model, the document, the three key mappings and the
# viewer on a scripted keyboard. GoogleTest is built for the target from the source that
# Debian's googletest package ships.
set(TUMBLEDOC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for the target")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TUMBLEDOC_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Not our code: its warnings are not ours to fix.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

add_executable(unit_tests ${PORTABLE_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE viewer console_script windows_keys web_keys doc_check gtest_main)
# Every con_write call passes the counter of support/write_count.cpp first.
target_link_options(unit_tests PRIVATE "LINKER:--wrap=_Z9con_writePKc")
add_test(NAME unit_tests COMMAND unit_tests)
set_tests_properties(unit_tests PROPERTIES TIMEOUT 120)

# What the real terminals' wine case runs in Wine's console, as session.sh is run elsewhere: the
# reader as a child in the same console, and what the reader left behind it.
add_executable(console_session ${CMAKE_CURRENT_LIST_DIR}/console_session.cpp)

# What the Windows stage runs the reader under for `tumbledoc.exe | more`, then q: a Windows
# pipe closed after the first bytes, not the Unix pipe Wine gives a program run from a shell.
add_executable(closed_pipe ${CMAKE_CURRENT_LIST_DIR}/closed_pipe.cpp)
