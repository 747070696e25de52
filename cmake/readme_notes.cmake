# What the package's read-me says of the servers that the build asks: a line for each,
# true of the servers this build was made for. Only the default servers are the national
# time service's; of another server the read-me says only that the build asks it.
# Sets TIQORA_README_TIME_NOTE and TIQORA_README_NTP_NOTE for packaging/README.txt.in.
if(TIQORA_TIME_SERVER_ADDR STREQUAL "210.72.145.44" AND TIQORA_TIME_PORT STREQUAL "37")
  set(TIQORA_README_TIME_NOTE
      "210.72.145.44 通常被列为国家授时中心的 NTP 服务器；它是否也在 TCP 37 端口提供时间协议服务，发布前无法确认。")
else()
  set(TIQORA_README_TIME_NOTE
      "本版本的 tiqora.exe 是为 ${TIQORA_TIME_SERVER_ADDR} 的 TCP ${TIQORA_TIME_PORT} 端口构建的，不是国家授时中心的默认服务器。")
endif()
if(TIQORA_NTP_SERVER STREQUAL "ntp.ntsc.ac.cn" AND TIQORA_NTP_PORT STREQUAL "123")
  set(TIQORA_README_NTP_NOTE
      "ntp.ntsc.ac.cn 是国家授时中心现在公布的 NTP 服务器名称。")
else()
  set(TIQORA_README_NTP_NOTE
      "本版本的 tiqora-ntp.exe 是为 ${TIQORA_NTP_SERVER} 的 UDP ${TIQORA_NTP_PORT} 端口构建的，不是国家授时中心的默认服务器。")
endif()
