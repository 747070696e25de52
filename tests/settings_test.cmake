# The build's settings: which values the configure step takes and which it refuses.
#   cmake -DCHECK=.../check_settings.cmake -P settings_test.cmake
# Nothing here is ever reached: the addresses stay in loopback all the same.
cmake_policy(SET CMP0007 NEW)  # an empty field is a field
# name|address|port|mailbox|taken (1) or refused (0)
set(cases
  "plain|127.0.0.1|37|support@tiqora.cn|1"
  "zero octets|0.0.0.0|1|a@b.cn|1"
  "highest|127.255.255.255|65535|a@b.cn|1"
  "octet 010 (octal 8 to inet_addr)|127.0.0.010|37|a@b.cn|0"
  "octet 08 (refused by inet_addr)|127.0.08.1|37|a@b.cn|0"
  "octet 00|127.00.0.1|37|a@b.cn|0"
  "octet 256|127.0.0.256|37|a@b.cn|0"
  "three octets|127.0.1|37|a@b.cn|0"
  "a quote|127.0.0.1\"|37|a@b.cn|0"
  "a host name|time.example|37|a@b.cn|0"
  "port 0|127.0.0.1|0|a@b.cn|0"
  "port 037 (octal 31 in C)|127.0.0.1|037|a@b.cn|0"
  "port 65536|127.0.0.1|65536|a@b.cn|0"
  "port with a sign|127.0.0.1|+37|a@b.cn|0"
  "mailbox with a quote|127.0.0.1|37|a\"@b.cn|0"
  "mailbox without @|127.0.0.1|37|support|0")
# tiqora-ntp.exe's server, a name or an address, and its port; the others as above.
# name|server|port|taken (1) or refused (0)
set(ntp_cases
  "loopback address|127.0.0.1|123|1"
  "localhost|localhost|123|1"
  "a dotted name|ntp.ntsc.ac.cn|123|1"
  "hyphens and digits inside labels|ntp-1.time2.example|123|1"
  "one-letter labels|a.b.c|65535|1"
  "a label of 63|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example|123|1"
  "a label of 64|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example|123|0"
  "empty||123|0"
  "an empty label|ntp..example|123|0"
  "a leading dot|.example|123|0"
  "a trailing dot (the root's empty label)|ntp.example.|123|0"
  "a leading hyphen|-ntp.example|123|0"
  "a label ending in a hyphen|ntp-.example|123|0"
  "an underscore|ntp_1.example|123|0"
  "a space|ntp example|123|0"
  "a quote|ntp.example\"|123|0"
  "a backslash|ntp\\.example|123|0"
  "a port after a colon|ntp.example:123|123|0"
  "a non-ASCII letter|ntp.例子|123|0"
  "octet 010 (octal 8 to inet_addr)|127.0.0.010|123|0"
  "octet 256|127.0.0.256|123|0"
  "three octets|127.0.1|123|0"
  "an all-digit last label|ntp.123|123|0"
  "port 0|127.0.0.1|0|0"
  "port 0123|127.0.0.1|0123|0"
  "port 65536|127.0.0.1|65536|0"
  "IPv6 loopback|::1|123|1"
  "IPv6 with :: inside|2001:db8::123|123|1"
  "IPv6, eight groups|2001:db8:0:0:0:0:0:1|123|1"
  "IPv6, capitals|FE80::ABCD|123|1"
  "IPv6, only ::|::|123|1"
  "IPv6, seven groups and no ::|2001:db8:0:0:0:0:1|123|0"
  "IPv6, nine groups|2001:db8:0:0:0:0:0:0:1|123|0"
  "IPv6, eight groups and ::|2001:db8::0:0:0:0:0:1|123|0"
  "IPv6, two ::|2001::db8::1|123|0"
  "IPv6, :::|:::1|123|0"
  "IPv6, a group of five digits|2001:db8::12345|123|0"
  "IPv6, a leading single colon|:1:2:3:4:5:6:7|123|0"
  "IPv6, a trailing single colon|1:2:3:4:5:6:7:|123|0"
  "IPv6, a zone|fe80::1%eth0|123|0"
  "IPv6 in brackets|[::1]|123|0"
  "IPv6, an IPv4 tail|::ffff:127.0.0.1|123|0"
  "IPv6, a letter past f|2001:db8::g|123|0")
set(failed 0)
# Runs the check with the settings; a failure when it takes them and taken is 0, or
# refuses them and taken is 1.
function(expect_taken label taken)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${CHECK} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(was 1)
  else()
    set(was 0)
  endif()
  if(NOT was EQUAL taken)
    message(SEND_ERROR "settings: ${label} was ${was} (1 taken, 0 refused), wanted ${taken}")
    set(failed 1 PARENT_SCOPE)
  endif()
endfunction()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 addr)
  list(GET fields 2 port)
  list(GET fields 3 mail)
  list(GET fields 4 taken)
  expect_taken("${name}: ${addr} port ${port} ${mail}" ${taken}
               -DTIQORA_TIME_SERVER_ADDR=${addr} -DTIQORA_TIME_PORT=${port}
               -DTIQORA_NTP_SERVER=localhost -DTIQORA_NTP_PORT=123 -DTIQORA_CONTACT_MAILBOX=${mail})
endforeach()
foreach(case IN LISTS ntp_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 server)
  list(GET fields 2 port)
  list(GET fields 3 taken)
  expect_taken("NTP ${name}: '${server}' port ${port}" ${taken}
               -DTIQORA_TIME_SERVER_ADDR=127.0.0.1 -DTIQORA_TIME_PORT=37
               "-DTIQORA_NTP_SERVER=${server}" -DTIQORA_NTP_PORT=${port} -DTIQORA_CONTACT_MAILBOX=a@b.cn)
endforeach()
if(NOT failed)
  message("settings: passed")
endif()
