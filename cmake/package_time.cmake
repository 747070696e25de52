# Read by CPack before it packs: the time stamps of the ZIP's entries, which would
# otherwise be the build's own time, come from SOURCE_DATE_EPOCH. When that is not set,
# it is the time of the source tree's commit, or, outside a git checkout, a fixed time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch 1767225600)  # 2026-01-01 00:00:00 UTC
  execute_process(COMMAND git -C "${CPACK_TIQORA_SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  # Only a checkout of this tree: a folder inside some other repository has no commit of its own.
  if(rc EQUAL 0 AND top STREQUAL CPACK_TIQORA_SOURCE_DIR)
    execute_process(COMMAND git -C "${CPACK_TIQORA_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit_time MATCHES "^[0-9]+$")
      set(epoch ${commit_time})
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
# A ZIP entry's DOS date and time are local: the same everywhere only in one zone.
set(ENV{TZ} UTC0)
