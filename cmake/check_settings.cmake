# Checks the build's settings, which are pasted into C literals: only well-formed values
# get through. Included by the project; also runs alone, for its own test:
#   cmake -DTIQORA_TIME_SERVER_ADDR=... -DTIQORA_TIME_PORT=... -DTIQORA_NTP_SERVER=...
#         -DTIQORA_NTP_PORT=... -DTIQORA_CONTACT_MAILBOX=... -P check_settings.cmake

# No leading zeros anywhere: inet_addr reads the octet "010" as octal 8 and rejects "08",
# and C reads the port 037 as 31.
set(tiqora_octet "(0|[1-9][0-9]?[0-9]?)")
function(tiqora_check_address name value)
  if(NOT value MATCHES "^${tiqora_octet}\\.${tiqora_octet}\\.${tiqora_octet}\\.${tiqora_octet}$")
    message(FATAL_ERROR "${name} must be a dotted-decimal IPv4 address without leading zeros, not '${value}'")
  endif()
  foreach(octet ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    if(octet GREATER 255)
      message(FATAL_ERROR "${name}: ${octet} is not an octet")
    endif()
  endforeach()
endfunction()
function(tiqora_check_port name value)
  if(NOT value MATCHES "^[1-9][0-9]*$" OR value GREATER 65535)
    message(FATAL_ERROR "${name} must be a port number from 1 to 65535 without leading zeros, not '${value}'")
  endif()
endfunction()

tiqora_check_address(TIQORA_TIME_SERVER_ADDR "${TIQORA_TIME_SERVER_ADDR}")
tiqora_check_port(TIQORA_TIME_PORT "${TIQORA_TIME_PORT}")

# An IPv6 address as RFC 4291 writes it: eight groups of one to four hexadecimal digits,
# or fewer with one "::" standing for the groups of zeros left out; no zone, no brackets,
# no IPv4 tail.
function(tiqora_check_ipv6_address name value)
  set(fault "")
  string(REPLACE "::" "@" folded "${value}")
  if(NOT value MATCHES "^[0-9A-Fa-f:]+$" OR value MATCHES ":::" OR folded MATCHES "@.*@")
    set(fault "not hexadecimal groups joined by colons, with one :: at most")
  else()
    string(REPLACE "@" ";" halves "${folded}")
    set(groups 0)
    foreach(half IN LISTS halves)
      if(half STREQUAL "")
        continue()
      endif()
      if(half MATCHES "^:|:$|::")
        set(fault "an empty group")
      endif()
      string(REPLACE ":" ";" parts "${half}")
      foreach(part IN LISTS parts)
        if(NOT part MATCHES "^[0-9A-Fa-f][0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?$")
          set(fault "the group '${part}' is not one to four hexadecimal digits")
        endif()
        math(EXPR groups "${groups} + 1")
      endforeach()
    endforeach()
    if(folded MATCHES "@" AND groups GREATER 7)
      set(fault "${groups} groups beside ::, where seven at most leave room for it")
    elseif(NOT folded MATCHES "@" AND NOT groups EQUAL 8)
      set(fault "${groups} groups, not eight")
    endif()
  endif()
  if(fault)
    message(FATAL_ERROR "${name} must be an IPv6 address in hexadecimal groups, not '${value}': ${fault}")
  endif()
endfunction()

# The NTP server: a value of digits and dots alone is an IPv4 address, and one with a colon
# an IPv6 address, each checked as one (a name never looks so: the last label of a DNS
# name is never all digits, and a name has no colon). Any other is a host name: labels of
# letters, digits and hyphens, 1 to 63 of them each, neither starting nor ending with a
# hyphen, joined by dots, none empty, 253 characters at most.
if(TIQORA_NTP_SERVER MATCHES "^[0-9.]+$")
  tiqora_check_address(TIQORA_NTP_SERVER "${TIQORA_NTP_SERVER}")
elseif(TIQORA_NTP_SERVER MATCHES ":")
  tiqora_check_ipv6_address(TIQORA_NTP_SERVER "${TIQORA_NTP_SERVER}")
else()
  set(tiqora_label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  string(LENGTH "${TIQORA_NTP_SERVER}" tiqora_length)
  if(NOT TIQORA_NTP_SERVER MATCHES "^${tiqora_label}(\\.${tiqora_label})*$" OR tiqora_length GREATER 253)
    message(FATAL_ERROR "TIQORA_NTP_SERVER must be a host name (letters, digits and hyphens in labels joined by dots, none empty), a dotted-decimal IPv4 address or an IPv6 address, not '${TIQORA_NTP_SERVER}'")
  endif()
  string(REPLACE "." ";" tiqora_labels "${TIQORA_NTP_SERVER}")
  foreach(label IN LISTS tiqora_labels)
    string(LENGTH "${label}" tiqora_length)
    if(tiqora_length GREATER 63)
      message(FATAL_ERROR "TIQORA_NTP_SERVER: the label '${label}' is longer than 63 characters")
    endif()
  endforeach()
  list(GET tiqora_labels -1 tiqora_last)
  if(tiqora_last MATCHES "^[0-9]+$")
    message(FATAL_ERROR "TIQORA_NTP_SERVER: '${TIQORA_NTP_SERVER}' is neither an address nor a name (its last label is all digits)")
  endif()
endif()
tiqora_check_port(TIQORA_NTP_PORT "${TIQORA_NTP_PORT}")

if(NOT TIQORA_CONTACT_MAILBOX MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "TIQORA_CONTACT_MAILBOX must be a plain e-mail address, not '${TIQORA_CONTACT_MAILBOX}'")
endif()
