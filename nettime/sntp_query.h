#pragma once
// One SNTP (RFC 4330) round with an NTP server.
#include <winsock2.h>

#include "query_result.h"

// One SNTP round over UDP with the server at that address and port, bounded by
// QUERY_TIMEOUT_MS: a request, and the first datagram from the server that answers it.
// Anything else that comes is dropped and the wait goes on. QUERY_OK gives the server's
// time as it stands when the call returns (RFC 4330's offset over the round, applied to
// our clock then); QUERY_DENIED, QUERY_RATE and QUERY_UNSYNCHRONIZED what the server said
// of itself; QUERY_SOCKET_ERROR the platform's code, WSAETIMEDOUT when no answer came in
// time.
TimeQueryResult QuerySntpServer(const sockaddr_in& server);
