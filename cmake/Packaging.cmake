# Installation beyond the binary, the release flags, and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# The manual page, gzip-compressed as Debian ships them.
set(TUMBLEDOC_MAN_PAGE ${PROJECT_SOURCE_DIR}/man/tumbledoc.1)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  # -n keeps the name and time stamp out of the file, so the same page gives the same bytes.
  add_custom_command(
    OUTPUT ${man_dir}/tumbledoc.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${TUMBLEDOC_MAN_PAGE} ${man_dir}/tumbledoc.1
    COMMAND ${GZIP_PROGRAM} -9nf ${man_dir}/tumbledoc.1
    DEPENDS ${TUMBLEDOC_MAN_PAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${man_dir}/tumbledoc.1.gz)
  install(FILES ${man_dir}/tumbledoc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${TUMBLEDOC_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(TUMBLEDOC_MAINTAINER "tumbledoc maintainers <tumbledoc@example.org>" CACHE STRING
    "The Maintainer field of the Debian package: a name and an e-mail address")

# The Debian changelog, signed with the Maintainer field, and the copyright file in the
# machine-readable format, where Debian looks for them: share/doc/tumbledoc.
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${doc_dir}/changelog @ONLY)
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${doc_dir}/changelog
    DEPENDS ${doc_dir}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${doc_dir}/changelog.gz)
  install(FILES ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${doc_dir}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- the Debian package ---
set(TUMBLEDOC_HOMEPAGE "" CACHE STRING "The Homepage field of the Debian package (left out when empty)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tumbledoc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TUMBLEDOC_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen reader for the Tamsel's Tone Tumble V2.2 guide")
# Debian wants the extended description in lines of under 80 columns; CPack keeps the breaks.
set(CPACK_PACKAGE_DESCRIPTION [[
tumbledoc shows the user guide of Tamsel's Tone Tumble V2.2, a set of ten music
games, on an 80x25 text screen with a title bar and a key prompt, and moves
through it with the arrow keys, PageUp, PageDown, Home and End. The guide is
compiled into the program. When its output is not a terminal, it writes the
guide as plain text, so it can be piped or saved.]])
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TUMBLEDOC_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TUMBLEDOC_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TUMBLEDOC_HOMEPAGE})
endif()
# Depends worked out from the libraries the binary links (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)
include(CPack)
