# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE, set in Reproducible.cmake): the
# release's time for every file in the package, and for the strip of the Windows program, which
# writes a time into the program's header; a zip's local times taken in UTC, not in the zone of
# whoever packs it.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TUMBLEDOC_SOURCE_DATE_EPOCH})
set(ENV{TZ} UTC)
