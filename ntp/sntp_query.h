#pragma once
// One SNTP (RFC 4330) round with an NTP server.
#include <winsock2.h>

#include "../nettime/query_result.h"
#include "ntp_time.h"

// What a round gives: the query's result, and where it is QUERY_OK, the server's time as
// the call returns to the full precision of NTP's timestamp (the result's milliseconds
// are that time rounded).
struct SntpAnswer {
    TimeQueryResult result;
    NtpTimestamp serverTime;
};

// One SNTP round over UDP with the server at that address and port, until the deadline
// (a tick count): a request, and the first datagram from the server that answers it.
// Anything else that comes is dropped and the wait goes on. QUERY_OK gives the server's
// time (RFC 4330's offset over the round, applied to our clock as the call returns);
// QUERY_DENIED, QUERY_RATE and QUERY_UNSYNCHRONIZED what the server said of itself;
// QUERY_NO_TIME an answer with no time that holds (a timestamp of 0, or a round-trip
// delay below 0 or past the query's bound); QUERY_SOCKET_ERROR the platform's code,
// WSAETIMEDOUT when no answer came in time.
SntpAnswer QuerySntpServer(const sockaddr_in& server, DWORD deadline);
