#pragma once
// What one query of the time server gives, whichever protocol asked it: the network time
// operation reads only this, never the protocol.
#include <windows.h>

// How one query of the time server ended.
enum QueryOutcome {
    QUERY_OK,              // seconds and milliseconds hold the server's time
    QUERY_SOCKET_ERROR,    // errorCode holds the platform's code (connect, time-out, reset, name)
    QUERY_NO_TIME,         // the server ended the exchange without a time (RFC 868: closed or
                           // reset before four bytes)
    QUERY_UNSYNCHRONIZED,  // the server says it has no time to give (NTP: leap indicator 3,
                           // or stratum 0 with no kiss code that we know)
    QUERY_DENIED,          // NTP kiss-o'-death DENY or RSTR: this server is not to be asked again
    QUERY_RATE,            // NTP kiss-o'-death RATE: ask this server less often
    QUERY_NO_ADDRESS,      // the server's name gave no address: errorCode holds the lookup's
                           // code (WSAETIMEDOUT when it gave none within QUERY_TIMEOUT_MS)
};

struct TimeQueryResult {
    QueryOutcome outcome;
    // When QUERY_OK: the server's time as it stands when the query returns, in whole
    // seconds since 1900-01-01 00:00:00 UTC (the count of RFC 868 and of NTP's era 0)...
    DWORD seconds;
    DWORD errorCode;  // when QUERY_SOCKET_ERROR or QUERY_NO_ADDRESS
    // ...and the milliseconds (0 to 999) into that second; RFC 868 gives none: 0.
    WORD milliseconds = 0;
};

// The longest a query may hold the caller, connect and reply together.
const DWORD QUERY_TIMEOUT_MS = 3000;
