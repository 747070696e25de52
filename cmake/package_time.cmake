# Runs the package's writer (package_zip.py) with the time of the ZIP's entries, which
# would otherwise be the build's own: the source tree's time (cmake/source_epoch.cmake),
# as the release day has it.
#   cmake -DSOURCE_DIR=... -DPYTHON=... -P package_time.cmake ZIP MODE FILE [MODE FILE]...
include(${CMAKE_CURRENT_LIST_DIR}/source_epoch.cmake)
tiqora_source_epoch("${SOURCE_DIR}" epoch)
# The arguments after the script's own path.
set(first 0)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(first EQUAL 0 AND CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")
  endif()
endforeach()
set(args "")
foreach(i RANGE ${first} ${last})
  list(APPEND args "${CMAKE_ARGV${i}}")
endforeach()
list(POP_FRONT args zip)
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/package_zip.py ${zip} ${epoch} ${args}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "package: the ZIP was not written")
endif()
