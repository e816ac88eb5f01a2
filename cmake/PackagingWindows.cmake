# The Windows release: a zip holding tumbledoc.exe, the README and the licence (cpack -G ZIP
# in the mingw-w64 build).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tumbledoc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tumbledoc-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
