# Read by CPack before it packs: the time stamps of the ZIP's entries, which would
# otherwise be the build's own time, are the source tree's time (cmake/source_epoch.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/source_epoch.cmake)
tiqora_source_epoch("${CPACK_TIQORA_SOURCE_DIR}" epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
# A ZIP entry's DOS date and time are local: the same everywhere only in one zone.
set(ENV{TZ} UTC0)
