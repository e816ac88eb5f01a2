# What makes every package the same bytes from any checkout, in any folder, built at any time:
# one time for all the files they hold, and folders made with the same permissions whatever the
# umask. Included by the builds that pack something, and by ZipTree.cmake.

# The release's time, in seconds since 1970 (UTC), into `out`: the date of the changelog's
# latest entry, as Debian's tools take it, so that a new version brings a new time by itself.
# A SOURCE_DATE_EPOCH in the environment (a distribution's build sets one) is taken instead.
function(tumbledoc_release_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  set(changelog ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/changelog.in)
  # " -- NAME <ADDRESS>  Fri, 18 Dec 2026 12:00:00 +0000", read by GNU date.
  file(STRINGS ${changelog} signed REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*  " "" date "${signed}")
  execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE epoch RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${changelog}: no date on the latest entry's signature line")
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# For cpack (the Debian package, the Windows zip): the time, handed to it through its project
# file, which cpack reads before it strips and packs.
tumbledoc_release_epoch(CPACK_TUMBLEDOC_SOURCE_DATE_EPOCH)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackReleaseTime.cmake)
