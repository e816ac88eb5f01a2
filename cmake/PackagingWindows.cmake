# The Windows release: a zip holding tumbledoc.exe, the README with its picture, the Windows page
# and the licence (cpack -G ZIP in the mingw-w64 build). The page and the picture keep their
# docs/ folder, so that the README's links to them work in the unpacked zip too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/docs/tumbledoc.png
        DESTINATION docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tumbledoc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tumbledoc-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)
include(CPack)
