// The socket round that both protocols' queries run: set-up, the waits on the caller's
// event, the close.
#include "socket_round.h"

namespace {

// Windows Sockets 2.2, on every Windows from 98 on.
const WORD SOCKET_LIBRARY_VERSION = MAKEWORD(2, 2);

// How often a datagram's wait looks at the socket's pending error. Wine keeps the ICMP
// port unreachable of a connected UDP socket there, as WSAECONNREFUSED, and neither ends
// a receive with it nor wakes the event; Windows ends the receive, with WSAECONNRESET.
const DWORD PENDING_ERROR_CHECK_MS = 100;
// How long a receive may take to end once it has been cancelled, within a query's bound
// and its slack: the platform ends it at once; should it not, its memory is left to it
// rather than reused under it, and the query ends without it.
const DWORD CANCEL_END_MS = 50;

// How long each wait for the server takes its event alone before it dispatches the
// dialog's messages too (WaitPumping). Under Wine a wait that dispatches costs one more trip
// to the Wine server each time its event ends it (the thread's wake mask is set anew),
// some 60 us: a sixth of an NTP round on loopback, and one wait in five of those rounds
// blocks. A reply on loopback or a LAN comes within this; a window that answers this late,
// or a tick of the system's timer late on Windows (15.6 ms), does not show it.
const DWORD EVENT_ALONE_MS = 2;

// The socket's pending error, 0 if none (or none that ends the round).
DWORD PendingError(SOCKET s)
{
    int err = 0;
    int len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == SOCKET_ERROR)
        return WSAGetLastError();
    // Should the platform keep a read's WSAEWOULDBLOCK there, it is no fault of the server.
    return err == WSAEWOULDBLOCK ? 0 : static_cast<DWORD>(err);
}

// Makes the round's socket, connected (or connecting) to the server: the socket, or
// INVALID_SOCKET with the last error set.
typedef SOCKET (*ConnectedSocket)(const ServerAddress& server, HANDLE wake);

// WaitPumping, up to ms, on the event alone for its first EVENT_ALONE_MS.
WaitOutcome WaitForTheServer(const QueryWait& wait, DWORD ms)
{
    const DWORD left = TimeLeft(wait.deadline);
    DWORD alone = ms < left ? ms : left;
    alone = alone < EVENT_ALONE_MS ? alone : EVENT_ALONE_MS;
    if (WaitForSingleObject(wait.wake, alone) == WAIT_OBJECT_0)
        return WAIT_WOKEN;
    return WaitPumping(wait, ms - alone);
}

// What a wait that ended with no event tells the reader.
DWORD WaitError(WaitOutcome outcome)
{
    return outcome == WAIT_ENDED ? static_cast<DWORD>(WSAEINTR) : static_cast<DWORD>(WSAETIMEDOUT);
}

// A socket whose set-up failed: closed, and the failure's code kept as the last error.
SOCKET CloseFailed(SOCKET s)
{
    const int err = WSAGetLastError();
    closesocket(s);
    WSASetLastError(err);
    return INVALID_SOCKET;
}

// TCP: the connect's outcome, the data and the peer's close each wake the event, and the
// socket is non-blocking from here on. A connect still under way tells of its failure as
// FD_CONNECT's error, which the first read looks for.
SOCKET ConnectedStreamSocket(const ServerAddress& server, HANDLE wake)
{
    const SOCKET s = socket(server.any.sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    if (WSAEventSelect(s, wake, FD_CONNECT | FD_READ | FD_CLOSE) == SOCKET_ERROR ||
        (connect(s, &server.any, AddressLength(server)) == SOCKET_ERROR &&
         WSAGetLastError() != WSAEWOULDBLOCK))
        return CloseFailed(s);
    return s;
}

// UDP: blocking, as a socket is made: a send of one datagram returns at once, and the
// receive is overlapped, so that its wait is the round's own. Connected: only the
// server's datagrams come in, and a port where none listens is heard of.
SOCKET ConnectedDatagramSocket(const ServerAddress& server, HANDLE)
{
    const SOCKET s = WSASocketW(server.any.sa_family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET && connect(s, &server.any, AddressLength(server)) == SOCKET_ERROR)
        return CloseFailed(s);
    return s;
}

// The round: the socket library held, the socket made, the exchange, the close.
TimeQueryResult RunRound(ConnectedSocket make, const ServerAddress& server, const QueryWait& wait,
                         SocketExchange exchange, void* context)
{
    if (DWORD err = StartSocketLibrary())
        return {QUERY_SOCKET_ERROR, 0, err};
    TimeQueryResult result = {QUERY_SOCKET_ERROR, 0, 0};
    const SOCKET s = make(server, wait.wake);
    if (s == INVALID_SOCKET) {
        result.errorCode = WSAGetLastError();
    } else {
        result = exchange(s, wait, server, context);
        closesocket(s);
    }
    EndSocketLibrary();
    return result;
}

// A receive of ReceiveDatagram's: what the platform writes into while it runs, the
// datagram's room after it.
struct DatagramReceive {
    WSAOVERLAPPED overlapped;
    WSABUF buffer;
    ServerAddress from;
    int fromSize;
    DWORD flags;
};

// Whether the receive has ended; where it has, *n and *err hold how (err 0: a datagram of
// n bytes).
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a count and a code, both written
bool ReceiveEnded(SOCKET s, DatagramReceive* receive, DWORD* n, DWORD* err)
{
    if (WSAGetOverlappedResult(s, &receive->overlapped, n, FALSE, &receive->flags)) {
        *err = 0;
        return true;
    }
    *err = WSAGetLastError();
    return *err != WSA_IO_INCOMPLETE;
}

}  // namespace

DWORD StartSocketLibrary()
{
    WSADATA wsa;
    return static_cast<DWORD>(WSAStartup(SOCKET_LIBRARY_VERSION, &wsa));
}

void EndSocketLibrary()
{
    WSACleanup();
}

HANDLE MakeWakeEvent()
{
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

DWORD QueryDeadline()
{
    return GetTickCount() + QUERY_TIMEOUT_MS;
}

TimeQueryResult RunStreamRound(const ServerAddress& server, const QueryWait& wait, SocketExchange exchange,
                               void* context)
{
    return RunRound(ConnectedStreamSocket, server, wait, exchange, context);
}

TimeQueryResult RunDatagramRound(const ServerAddress& server, const QueryWait& wait, SocketExchange exchange,
                                 void* context)
{
    return RunRound(ConnectedDatagramSocket, server, wait, exchange, context);
}

int ReceiveFromStream(SOCKET s, const QueryWait& wait, char* buffer, int size, DWORD* error)
{
    for (;;) {
        // Each read after a wake: straight after the connect nothing is there yet, and a
        // read before the wait would cost a trip to the platform for nothing.
        const WaitOutcome woken = WaitForTheServer(wait, TimeLeft(wait.deadline));
        if (woken != WAIT_WOKEN) {
            *error = WaitError(woken);
            return -1;
        }
        const int n = recv(s, buffer, size, 0);
        if (n > 0)
            return n;
        const DWORD err = n == 0 ? 0 : WSAGetLastError();
        // A wake with no bytes: the connect's outcome, the peer's close, or a wake of an
        // earlier round's. A connect that failed may read as a close, or as not connected:
        // its own error says which.
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(s, nullptr, &events) == SOCKET_ERROR) {
            *error = WSAGetLastError();
            return -1;
        }
        if ((events.lNetworkEvents & FD_CONNECT) && events.iErrorCode[FD_CONNECT_BIT]) {
            *error = static_cast<DWORD>(events.iErrorCode[FD_CONNECT_BIT]);
            return -1;
        }
        if (n == 0)
            return 0;
        // Not connected yet, or connected with nothing to read yet: wait on.
        if (err != WSAEWOULDBLOCK && err != WSAENOTCONN) {
            *error = err;
            return -1;
        }
    }
}

int ReceiveMoreFromStream(SOCKET s, const QueryWait& wait, char* buffer, int size, DWORD* error)
{
    const int n = recv(s, buffer, size, 0);
    if (n >= 0)
        return n;
    const DWORD err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
        *error = err;
        return -1;
    }
    return ReceiveFromStream(s, wait, buffer, size, error);
}

int ReceiveDatagram(SOCKET s, const QueryWait& wait, char* buffer, int size, ServerAddress* from, DWORD* error)
{
    // On the heap, the datagram's room with it: should the platform not end a cancelled
    // receive, it may still write there.
    DatagramReceive* receive = static_cast<DatagramReceive*>(
        HeapAlloc(GetProcessHeap(), 0, sizeof(DatagramReceive) + static_cast<SIZE_T>(size)));
    if (!receive) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return -1;
    }
    // The record starts empty; the room is the platform's to fill.
    ZeroMemory(receive, sizeof *receive);
    receive->overlapped.hEvent = wait.wake;
    receive->buffer.buf = reinterpret_cast<char*>(receive + 1);
    receive->buffer.len = static_cast<ULONG>(size);
    receive->fromSize = sizeof receive->from;
    DWORD n = 0;
    DWORD err = 0;
    // At once where a datagram was there already, or where it could not start.
    bool ended = WSARecvFrom(s, &receive->buffer, 1, &n, &receive->flags, &receive->from.any, &receive->fromSize,
                             &receive->overlapped, nullptr) == 0;
    if (!ended) {
        err = WSAGetLastError();
        ended = err != WSA_IO_PENDING;
    }
    // Why it is to end unfinished: the deadline, the dialog's close, or an error the socket
    // holds.
    DWORD reason = 0;
    while (!ended && !reason) {
        const DWORD left = TimeLeft(wait.deadline);
        if (left == 0) {
            reason = WSAETIMEDOUT;
            break;
        }
        const WaitOutcome woken = WaitForTheServer(wait, left < PENDING_ERROR_CHECK_MS ? left : PENDING_ERROR_CHECK_MS);
        if (woken == WAIT_WOKEN)
            ended = ReceiveEnded(s, receive, &n, &err);  // or a wake of an earlier round's
        else if (woken == WAIT_ENDED)
            reason = WSAEINTR;
        else
            reason = PendingError(s);
    }
    if (!ended) {
        // The receive goes on until the platform has ended it: only then is its memory
        // free again. A datagram that came meanwhile still counts.
        CancelIo(reinterpret_cast<HANDLE>(s));
        const DWORD cancelled = GetTickCount() + CANCEL_END_MS;
        for (;;) {
            ended = ReceiveEnded(s, receive, &n, &err);
            if (ended || TimeLeft(cancelled) == 0)
                break;
            WaitForSingleObject(wait.wake, TimeLeft(cancelled));
        }
        if (err)
            err = reason;
    }
    if (!ended) {
        // Left to the platform, for it to write into.
        *error = reason;
        return -1;
    }
    *from = receive->from;
    if (!err)
        CopyMemory(buffer, receive->buffer.buf, n);
    HeapFree(GetProcessHeap(), 0, receive);
    if (err) {
        *error = err;
        return -1;
    }
    return static_cast<int>(n);
}
