# The build's settings: which values the configure step takes and which it refuses.
#   cmake -DCHECK=.../check_settings.cmake -P settings_test.cmake
# Nothing here is ever reached: the addresses stay in loopback all the same.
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
set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 addr)
  list(GET fields 2 port)
  list(GET fields 3 mail)
  list(GET fields 4 taken)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTIQORA_TIME_SERVER_ADDR=${addr} -DTIQORA_TIME_PORT=${port}
                          -DTIQORA_CONTACT_MAILBOX=${mail} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(was 1)
  else()
    set(was 0)
  endif()
  if(NOT was EQUAL taken)
    message(SEND_ERROR "settings: ${name}: ${addr} port ${port} ${mail} was ${was} (1 taken, 0 refused), wanted ${taken}")
    set(failed 1)
  endif()
endforeach()
if(NOT failed)
  message("settings: passed")
endif()
