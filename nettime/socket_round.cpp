// The socket round that both protocols' queries run: set-up, bounded wait, close.
#include "socket_round.h"

namespace {

// Windows Sockets 2.2, on every Windows from 98 on.
const WORD SOCKET_LIBRARY_VERSION = MAKEWORD(2, 2);

// How often the wait looks at the socket's pending error. Wine keeps the ICMP port
// unreachable of a connected UDP socket there, as WSAECONNREFUSED, and neither wakes
// select for it nor fails a receive with it; Windows does both, with WSAECONNRESET.
const LONG PENDING_ERROR_CHECK_MS = 100;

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

DWORD QueryDeadline()
{
    return GetTickCount() + QUERY_TIMEOUT_MS;
}

// A socket and a tick count, both unsigned to the compiler: no mix-up at the calls.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DWORD WaitForConnection(SOCKET s, DWORD deadline)
{
    bool watchFailure = true;
    for (;;) {
        const LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left <= 0)
            return WSAETIMEDOUT;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        if (watchFailure)
            FD_SET(s, &failed);
        timeval tv = {left / 1000, (left % 1000) * 1000};
        const int n = select(0, &ready, nullptr, &failed, &tv);
        if (n == SOCKET_ERROR)
            return WSAGetLastError();
        if (n == 0)
            continue;  // the deadline check above ends the wait
        if (FD_ISSET(s, &failed)) {
            // A connect that failed: its reason is the socket's pending error.
            if (DWORD err = PendingError(s))
                return err;
            // No error pending: the connection stands, and what the exception set tells of
            // is urgent data, which is no part of a reply and stays flagged until read.
            // Wait on for the reply alone.
            watchFailure = false;
            if (!FD_ISSET(s, &ready))
                continue;
        }
        return 0;
    }
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a socket and a tick count
DWORD WaitForDatagram(SOCKET s, DWORD deadline)
{
    for (;;) {
        const LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left <= 0)
            return WSAETIMEDOUT;
        const LONG wait = left < PENDING_ERROR_CHECK_MS ? left : PENDING_ERROR_CHECK_MS;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(s, &ready);
        timeval tv = {0, wait * 1000};
        const int n = select(0, &ready, nullptr, nullptr, &tv);
        if (n == SOCKET_ERROR)
            return WSAGetLastError();
        if (n > 0)
            return 0;
        if (DWORD err = PendingError(s))
            return err;
    }
}

TimeQueryResult RunSocketRound(int type, const sockaddr_in& server, DWORD deadline, SocketExchange exchange,
                               void* context)
{
    if (DWORD err = StartSocketLibrary())
        return {QUERY_SOCKET_ERROR, 0, err};

    TimeQueryResult result = {QUERY_SOCKET_ERROR, 0, 0};
    const SOCKET s = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
    // Non-blocking, so that no call outlasts the deadline. A TCP connection still under way
    // shows its failure as an exception on the socket, which the exchange's first wait
    // watches: one wait instead of two, where every socket call is a trip to the Wine
    // server. A connected UDP socket hears of a port where no server listens (ICMP port
    // unreachable), and passes on only the server's datagrams.
    u_long nonBlocking = 1;
    if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR ||
        (connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) == SOCKET_ERROR &&
         WSAGetLastError() != WSAEWOULDBLOCK))
        result.errorCode = WSAGetLastError();
    else
        result = exchange(s, server, deadline, context);

    if (s != INVALID_SOCKET)
        closesocket(s);
    EndSocketLibrary();
    return result;
}
