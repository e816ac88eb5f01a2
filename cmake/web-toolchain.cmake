# The reader for a web page, as WebAssembly, built with Debian's emscripten:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/web-toolchain.cmake
# emscripten's own platform file does the work; this one finds it and names the build.
set(TUMBLEDOC_WEB ON)
find_program(TUMBLEDOC_EMXX NAMES em++ REQUIRED)
# /usr/bin/em++ is a link into emscripten's folder, where its CMake platform file is.
get_filename_component(emxx_real ${TUMBLEDOC_EMXX} REALPATH)
get_filename_component(EMSCRIPTEN_ROOT_PATH ${emxx_real} DIRECTORY)
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)
