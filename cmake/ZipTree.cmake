# Packs what a folder holds into a zip that is the same bytes however and whenever the folder
# was made: its files by their paths within it, in name order, every one with the release's
# time (Reproducible.cmake) and rw-r--r-- (no file in these zips is a Unix program), the zip's
# local times taken in UTC. Folders get no entries of their own; unpacking makes them.
#   cmake -DDIR=FOLDER -DZIP=OUT.zip -P cmake/ZipTree.cmake
# The DOS zip (console/dos) and the web site's zips (scripts/build-site.sh) are packed by this.
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)

if(NOT DIR OR NOT ZIP)
  message(FATAL_ERROR "usage: cmake -DDIR=FOLDER -DZIP=OUT.zip -P ZipTree.cmake")
endif()
# In name order, as GLOB gives them.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIR} ${DIR}/*)
if(NOT files)
  message(FATAL_ERROR "ZipTree: ${DIR} holds no file")
endif()
list(TRANSFORM files PREPEND ${DIR}/ OUTPUT_VARIABLE paths)
file(CHMOD ${paths} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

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
