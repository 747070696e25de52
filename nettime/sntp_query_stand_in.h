#pragma once
// TEMPORARY STAND-IN for nettime/sntp_query.h, which another change brings: the same
// declaration, so that the NTP program builds and runs until that one replaces this
// file and sntp_query_stand_in.cpp (ntp_source.cpp includes this header by name).
#include <winsock2.h>

#include "query_result.h"

// One SNTP round with the server, bounded by QUERY_TIMEOUT_MS.
TimeQueryResult QuerySntpServer(const sockaddr_in& server);
