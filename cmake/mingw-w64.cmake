# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The build runs its one build-time tool, and ctest the tests, through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TUMBLEDOC_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TUMBLEDOC_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUMBLEDOC_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TUMBLEDOC_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TUMBLEDOC_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One file to hand out: the C and C++ runtimes and the threads library linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(TUMBLEDOC_WINE NAMES wine wine64)
if(TUMBLEDOC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TUMBLEDOC_WINE})
endif()
