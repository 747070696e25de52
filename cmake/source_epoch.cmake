# The time a build of this source tree stands for, in seconds since 1970: SOURCE_DATE_EPOCH
# when it is set, else the time of the tree's commit, else, outside a git checkout, a
# fixed time. The package's time stamps and the release day both come from it.
function(tiqora_source_epoch source_dir out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  set(epoch 1767225600)  # 2026-01-01 00:00:00 UTC
  execute_process(COMMAND git -C "${source_dir}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  # Only a checkout of this tree: a folder inside some other repository has no commit of its own.
  if(rc EQUAL 0 AND top STREQUAL source_dir)
    execute_process(COMMAND git -C "${source_dir}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit_time MATCHES "^[0-9]+$")
      set(epoch ${commit_time})
    endif()
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()
