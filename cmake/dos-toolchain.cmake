# The reader as a DOS .COM, built with the machine's own g++ in the 386's 16-bit mode:
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake
# No C library, no start files: console/dos brings its start-up code, linker script and the few
# runtime functions the compiler calls.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TUMBLEDOC_DOS ON)

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -nostdlib \
-isystem ${CMAKE_CURRENT_LIST_DIR}/../console/dos/include")
# One segment holds code, data and stack, so the loaded part is writable and executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -Wl,--build-id=none -Wl,--no-warn-rwx-segments")
# The compiler cannot link a test program without our start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
