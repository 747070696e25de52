#pragma once
// One exchange with a time server over a socket of its own, whichever protocol asks: the
// socket library held for the round, a socket connected to the server, waits that wake on
// the caller's event and end at the query's deadline, and the close. Each protocol gives
// only what it sends and reads.
#include <winsock2.h>

#include "query_result.h"

// Starts the socket library for a caller that needs it beyond one round (a name's
// lookup): 0, or the platform's code. Each success is matched by EndSocketLibrary.
DWORD StartSocketLibrary();
void EndSocketLibrary();

// The event that a round's waits wake on (auto-reset), or null with the last error set.
// Its caller makes it once and keeps it for every round: making one costs a tenth of a
// round on loopback. A wake that an earlier round left is harmless: each wait looks again.
HANDLE MakeWakeEvent();

// What a protocol does on its socket, connected to the server, until the deadline (a tick
// count): for TCP the connection may still be under way, and the first read waits for it.
// The context is the caller's, for what the protocol keeps of the exchange.
typedef TimeQueryResult (*SocketExchange)(SOCKET s, HANDLE wake, const sockaddr_in& server, DWORD deadline,
                                          void* context);

// A round over TCP: a socket whose connect, data and close wake the event (and which is
// non-blocking, so that no call outlasts the deadline). A failure of the platform before
// the exchange is QUERY_SOCKET_ERROR with its code.
TimeQueryResult RunStreamRound(const sockaddr_in& server, HANDLE wake, DWORD deadline, SocketExchange exchange,
                               void* context);

// A round over UDP: an overlapped socket, connected, so that it hears of a port where no
// server listens (ICMP port unreachable). As RunStreamRound.
TimeQueryResult RunDatagramRound(const sockaddr_in& server, HANDLE wake, DWORD deadline, SocketExchange exchange,
                                 void* context);

// On a round's TCP socket: up to size bytes of what has come, waiting for the first until
// the deadline. The count (more than 0), 0 once the peer has closed the connection, or -1
// with the error code: the connect's failure, a reset, WSAETIMEDOUT at the deadline.
int ReceiveFromStream(SOCKET s, HANDLE wake, DWORD deadline, char* buffer, int size, DWORD* error);

// On a round's UDP socket: the next datagram, waiting for it until the deadline, with the
// address it came from. Its size, or -1 with the error code: a port where no server
// listens, a datagram longer than size (WSAEMSGSIZE), WSAETIMEDOUT at the deadline.
int ReceiveDatagram(SOCKET s, HANDLE wake, DWORD deadline, char* buffer, int size, sockaddr_in* from,
                    DWORD* error);

// The query's deadline: QUERY_TIMEOUT_MS from now, as a tick count.
DWORD QueryDeadline();

// The milliseconds left until the deadline, 0 once it has passed.
DWORD TimeLeft(DWORD deadline);
