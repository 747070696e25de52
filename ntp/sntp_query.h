#pragma once
// One SNTP (RFC 4330) round with an NTP server.
#include <winsock2.h>

#include "../nettime/query_result.h"
#include "../nettime/server_address.h"
#include "../nettime/system_random.h"
#include "ntp_time.h"
#include "system_clock.h"

// What a round needs of the system, found once and kept by its caller: looking each up
// again would cost as much as the round itself (a failed load of a DLL where the system
// has no cryptbase.dll, an event made anew).
struct SntpTools {
    FileTimeClock clock;  // the finest clock the system has, for the timestamps
    SystemRandom random;  // the system's random source, for the request's cookie
    HANDLE wake;          // what the round's waits wake on (MakeWakeEvent)
};

// Finds and makes the tools: 0, or the platform's code for what could not be had (the
// random source, the event); the tools are then left as they were.
DWORD MakeSntpTools(SntpTools* tools);
// Closes what MakeSntpTools made.
void EndSntpTools(SntpTools* tools);

// What a round gives: the query's result, and where it is QUERY_OK, the server's time as
// the call returns to the full precision of NTP's timestamp (the result's milliseconds
// are that time rounded).
struct SntpAnswer {
    TimeQueryResult result;
    NtpTimestamp serverTime;
};

// One SNTP round over UDP with the server at that address and port, until the deadline
// (a tick count), the dialog's messages dispatched meanwhile and its close ending the
// round (null: no dialog): a request, and the first datagram from the server that answers it.
// Anything else that comes is dropped and the wait goes on. QUERY_OK gives the server's
// time (RFC 4330's offset over the round, applied to our clock as the call returns);
// QUERY_DENIED, QUERY_RATE and QUERY_UNSYNCHRONIZED what the server said of itself;
// QUERY_NO_TIME an answer with no time that holds (a timestamp of 0, or a round-trip
// delay below 0 or past the query's bound); QUERY_SOCKET_ERROR the platform's code,
// WSAETIMEDOUT when no answer came in time, WSAEINTR when the dialog closed.
SntpAnswer QuerySntpServer(const SntpTools& tools, const ServerAddress& server, HWND dialog, DWORD deadline);
