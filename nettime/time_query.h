#pragma once
// One Time Protocol (RFC 868) exchange with the time server.
#include <windows.h>

// How one exchange with the time server ended.
enum QueryOutcome {
    QUERY_OK,            // seconds holds the server's count
    QUERY_SOCKET_ERROR,  // errorCode holds the platform's code (connect, time-out)
    QUERY_NO_TIME,       // the server closed or reset the connection before sending four bytes
};

struct TimeQueryResult {
    QueryOutcome outcome;
    DWORD seconds;    // seconds since 1900-01-01 00:00:00 UTC, when QUERY_OK
    DWORD errorCode;  // when QUERY_SOCKET_ERROR
};

// The longest a query may hold the caller, connect and reply together.
const DWORD QUERY_TIMEOUT_MS = 3000;

// One Time Protocol (RFC 868) exchange over TCP with the compiled-in server.
TimeQueryResult QueryTimeServer();
