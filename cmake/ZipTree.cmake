# Packs what a folder holds into a zip that is the same bytes however and whenever the folder
# was made: its files by their paths within it, in name order, every one with the release's
# time (Reproducible.cmake) and the same permissions, the zip's local times taken in UTC.
# Folders get no entries of their own; unpacking makes them.
#   cmake -DDIR=FOLDER -DZIP=OUT.zip -P cmake/ZipTree.cmake
# The DOS zip (cmake/Dos.cmake) and the web site's zips (scripts/build-site.sh) are packed by it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)

if(NOT DIR OR NOT ZIP)
  message(FATAL_ERROR "usage: cmake -DDIR=FOLDER -DZIP=OUT.zip -P ZipTree.cmake")
endif()
# In name order, as GLOB gives them.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIR} ${DIR}/*)
if(NOT files)
  message(FATAL_ERROR "ZipTree: ${DIR} holds no file")
endif()
# A program (the owner may run it) rwxr-xr-x, every other file rw-r--r--, whatever the umask.
execute_process(COMMAND find . -type f -perm -u+x WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE programs OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" programs "${programs}")
list(TRANSFORM programs REPLACE "^\\./" "")
foreach(f IN LISTS files)
  if(f IN_LIST programs)
    file(CHMOD ${DIR}/${f} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${DIR}/${f} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

tumbledoc_release_epoch(epoch)
file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} TZ=UTC
          ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${files}
  WORKING_DIRECTORY ${DIR}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ZipTree: packing ${DIR} into ${ZIP} failed")
endif()
