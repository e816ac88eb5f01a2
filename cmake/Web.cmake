# The reader for the web page: the document, the viewer and the console core, unchanged, with the
# web back end (console/web), as tumbledoc.wasm and its glue tumbledoc.js. The page it runs on
# is web/index.html (scripts/build-site.sh). Included by the top CMakeLists.txt under
# cmake/web-toolchain.cmake.
set(web_dir ${PROJECT_SOURCE_DIR}/console/web)

add_compile_options(-Os -fno-exceptions -fno-rtti -Wall -Wextra -Wpedantic -Wshadow)
if(TUMBLEDOC_WERROR)
  add_compile_options(-Werror)
endif()

# Debian's emscripten runs its JavaScript optimiser on Node.js with the acorn of Debian's node
# modules, a folder Node.js from elsewhere does not search by itself.
set(TUMBLEDOC_NODE_MODULES /usr/share/nodejs CACHE PATH "Where Debian's node-acorn is")
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK
  "${CMAKE_COMMAND} -E env NODE_PATH=${TUMBLEDOC_NODE_MODULES}:$ENV{NODE_PATH}")

# The console's core and the web back end (console/web);
# the document and the viewer as the other builds have them (cmake/CrossDocument.cmake).
add_subdirectory(console)
include(${PROJECT_SOURCE_DIR}/cmake/CrossDocument.cmake)

add_executable(tumbledoc_web viewer/main.cpp)
target_link_libraries(tumbledoc_web PRIVATE viewer console)
# A factory the page calls once for each start of the reader (createReader), on the page only,
# with no file system and nothing evaluated from strings, so the page's policy can forbid eval.
# The one import that waits is named to Asyncify; any other that suspended would trap. The page's
# own script (web/screen.js) follows the factory in the same file: one fetch and one script fewer
# before the first screen.
set(page_script ${PROJECT_SOURCE_DIR}/web/screen.js)
set_target_properties(tumbledoc_web PROPERTIES OUTPUT_NAME tumbledoc SUFFIX .js
  LINK_DEPENDS "${web_dir}/web_calls.js;${page_script}")
target_link_options(tumbledoc_web PRIVATE
  -Os
  --js-library=${web_dir}/web_calls.js
  --extern-post-js=${page_script}
  -sASYNCIFY
  "-sEXPORTED_FUNCTIONS=[\"_main\",\"_web_key_name\",\"_web_type_key\"]"
  "-sASYNCIFY_IMPORTS=[\"web_wait_for_key\"]"
  -sMODULARIZE
  -sEXPORT_NAME=createReader
  -sENVIRONMENT=web
  -sFILESYSTEM=0
  -sDYNAMIC_EXECUTION=0
  -sINITIAL_MEMORY=1MB
  -sTOTAL_STACK=64KB
  -sALLOW_MEMORY_GROWTH=0
  -sEXIT_RUNTIME=0
  -sSUPPORT_ERRNO=0
  -sMALLOC=emmalloc
  "-sINCOMING_MODULE_JS_API=[\"page\",\"instantiateWasm\"]")
