# Writes the header that holds the day of the release, as a Time Protocol count: the
# earliest time the program will set the clock to. The day is that of SOURCE_DATE_EPOCH,
# else of the source tree's commit, as the package's time stamps are, so that rebuilds
# of one commit stay the same bytes. Run at every build; the header changes only with the day.
#   cmake -DSOURCE_DIR=... -DOUT=.../tiqora_release.h -P release_day.cmake
include(${CMAKE_CURRENT_LIST_DIR}/source_epoch.cmake)
tiqora_source_epoch("${SOURCE_DIR}" epoch)
# From the Unix epoch to the Time Protocol's, 1900-01-01: 70 years with 17 leap days.
math(EXPR day_count "${epoch} / 86400 * 86400 + 2208988800")
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP day "%Y-%m-%d" UTC)
file(CONFIGURE OUTPUT "${OUT}" CONTENT "#pragma once
// Made by the build: 00:00 UTC on the day of the release (${day}), as seconds since 1900.
#define RELEASE_DAY_COUNT ${day_count}u
" @ONLY)
