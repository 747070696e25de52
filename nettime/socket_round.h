#pragma once
// One exchange with a time server over a socket of its own, whichever protocol asks: the
// socket library held for the round, a socket connected to the server, waits that wake on
// the caller's event and end at the query's deadline, and the close. Each protocol gives
// only what it sends and reads.
#include <winsock2.h>

#include "query_result.h"
#include "query_wait.h"
#include "server_address.h"

// Starts the socket library for a caller that needs it beyond one round (a name's
// lookup): 0, or the platform's code. Each success is matched by EndSocketLibrary.
DWORD StartSocketLibrary();
void EndSocketLibrary();

// The event that a round's waits wake on (auto-reset), or null with the last error set.
// Its caller makes it once and keeps it for every round: making one costs a tenth of a
// round on loopback. A wake that an earlier round left is harmless: each wait looks again.
HANDLE MakeWakeEvent();

// What a protocol does on its socket, connected to the server, until the wait's deadline:
// for TCP the connection may still be under way, and the first read waits for it. The
// context is the caller's, for what the protocol keeps of the exchange.
typedef TimeQueryResult (*SocketExchange)(SOCKET s, const QueryWait& wait, const ServerAddress& server,
                                          void* context);

// A round over TCP: a socket whose connect, data and close set the wait's event (and which
// is non-blocking, so that no call outlasts the deadline). A failure of the platform before
// the exchange is QUERY_SOCKET_ERROR with its code; a wait that ended (the dialog closed)
// is QUERY_SOCKET_ERROR with WSAEINTR.
TimeQueryResult RunStreamRound(const ServerAddress& server, const QueryWait& wait, SocketExchange exchange,
                               void* context);

// A round over UDP: an overlapped socket, connected, so that it hears of a port where no
// server listens (ICMP or ICMPv6 port unreachable). As RunStreamRound.
TimeQueryResult RunDatagramRound(const ServerAddress& server, const QueryWait& wait, SocketExchange exchange,
                                 void* context);

// On a round's TCP socket: up to size bytes of what has come, waiting for the first until
// the deadline. The count (more than 0), 0 once the peer has closed the connection, or -1
// with the error code: the connect's failure, a reset, WSAETIMEDOUT at the deadline,
// WSAEINTR where the wait ended.
int ReceiveFromStream(SOCKET s, const QueryWait& wait, char* buffer, int size, DWORD* error);

// The same, for what comes after bytes that have been read: it reads before it waits,
// since the wake that brought those bytes may have brought the peer's close as well, and
// no other wake comes for a close.
int ReceiveMoreFromStream(SOCKET s, const QueryWait& wait, char* buffer, int size, DWORD* error);

// On a round's UDP socket: the next datagram, waiting for it until the deadline, with the
// address it came from. Its size, or -1 with the error code: a port where no server
// listens, a datagram longer than size (WSAEMSGSIZE), WSAETIMEDOUT at the deadline,
// WSAEINTR where the wait ended. A receive that the platform has not ended by then is left
// to it, with its memory, and the call returns at once.
int ReceiveDatagram(SOCKET s, const QueryWait& wait, char* buffer, int size, ServerAddress* from, DWORD* error);

// The query's deadline: QUERY_TIMEOUT_MS from now, as a tick count.
DWORD QueryDeadline();
