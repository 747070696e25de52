# Checks the build's settings, which are pasted into C literals: only well-formed values
# get through. Included by the project; also runs alone, for its own test:
#   cmake -DTIQORA_TIME_SERVER_ADDR=... -DTIQORA_TIME_PORT=... -DTIQORA_CONTACT_MAILBOX=... -P check_settings.cmake

# No leading zeros anywhere: inet_addr reads the octet "010" as octal 8 and rejects "08",
# and C reads the port 037 as 31.
set(tiqora_octet "(0|[1-9][0-9]?[0-9]?)")
if(NOT TIQORA_TIME_SERVER_ADDR MATCHES "^${tiqora_octet}\\.${tiqora_octet}\\.${tiqora_octet}\\.${tiqora_octet}$")
  message(FATAL_ERROR "TIQORA_TIME_SERVER_ADDR must be a dotted-decimal IPv4 address without leading zeros, not '${TIQORA_TIME_SERVER_ADDR}'")
endif()
foreach(value ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  if(value GREATER 255)
    message(FATAL_ERROR "TIQORA_TIME_SERVER_ADDR: ${value} is not an octet")
  endif()
endforeach()
if(NOT TIQORA_TIME_PORT MATCHES "^[1-9][0-9]*$" OR TIQORA_TIME_PORT GREATER 65535)
  message(FATAL_ERROR "TIQORA_TIME_PORT must be a port number from 1 to 65535 without leading zeros, not '${TIQORA_TIME_PORT}'")
endif()
if(NOT TIQORA_CONTACT_MAILBOX MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$")
  message(FATAL_ERROR "TIQORA_CONTACT_MAILBOX must be a plain e-mail address, not '${TIQORA_CONTACT_MAILBOX}'")
endif()
