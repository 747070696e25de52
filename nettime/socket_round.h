#pragma once
// One exchange with a time server over a socket of its own, whichever protocol asks: the
// socket library held for the round, a non-blocking socket connected to the server, the
// wait for it bounded by the query's deadline, and the close. Each protocol gives only
// what it sends and reads.
#include <winsock2.h>

#include "query_result.h"

// Starts the socket library for a caller that needs it beyond one round (a name's
// lookup): 0, or the platform's code. Each success is matched by EndSocketLibrary.
DWORD StartSocketLibrary();
void EndSocketLibrary();

// What a protocol does on its socket, connected (for TCP: the connection may still be
// under way, and the first wait waits for it) and non-blocking, until the deadline (a
// tick count). The context is the caller's, for what the protocol keeps of the exchange.
typedef TimeQueryResult (*SocketExchange)(SOCKET s, const sockaddr_in& server, DWORD deadline, void* context);

// The round: SOCK_STREAM for TCP or SOCK_DGRAM for UDP. A failure of the platform before
// the exchange is QUERY_SOCKET_ERROR with its code.
TimeQueryResult RunSocketRound(int type, const sockaddr_in& server, DWORD deadline, SocketExchange exchange,
                               void* context);

// Waits, on a TCP socket, until there is something to read (bytes or the peer's close)
// or its connect has failed; or until the deadline passes. 0 when ready, else the error
// code (WSAETIMEDOUT once the deadline has passed).
DWORD WaitForConnection(SOCKET s, DWORD deadline);

// Waits, on a connected UDP socket, until a datagram has come or the socket holds an error
// (a port where no server listens); or until the deadline passes. As WaitForConnection.
DWORD WaitForDatagram(SOCKET s, DWORD deadline);

// The query's deadline: QUERY_TIMEOUT_MS from now, as a tick count.
DWORD QueryDeadline();
