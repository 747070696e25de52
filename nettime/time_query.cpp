// One Time Protocol exchange with the time server, bounded by a deadline.
#include "time_query.h"

#include <winsock2.h>

#include "tiqora_config.h"

namespace {

// Waits until the socket has something to read (bytes or the server's close), its
// connect has failed, or the deadline passes. The wait is select's, so a server that
// answers at once costs no extra time.
// Returns 0 when ready, else the error code (WSAETIMEDOUT once the deadline has passed).
// A socket and a tick count, both unsigned to the compiler: no mix-up at the two calls.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DWORD WaitForReply(SOCKET s, DWORD deadline)
{
    bool watchFailure = true;
    for (;;) {
        LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left <= 0)
            return WSAETIMEDOUT;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        if (watchFailure)
            FD_SET(s, &failed);
        timeval tv = {left / 1000, (left % 1000) * 1000};
        int n = select(0, &ready, nullptr, &failed, &tv);
        if (n == SOCKET_ERROR)
            return WSAGetLastError();
        if (n == 0)
            continue;  // the deadline check above ends the wait
        if (FD_ISSET(s, &failed)) {
            // A connect that failed: its reason is the socket's pending error.
            int err = 0;
            int len = sizeof err;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == SOCKET_ERROR)
                return WSAGetLastError();
            if (err)
                return static_cast<DWORD>(err);
            // No error pending: the connection stands, and what the exception set tells of
            // is urgent data, which is no part of the reply and stays flagged until read.
            // Wait on for the reply alone.
            watchFailure = false;
            if (!FD_ISSET(s, &ready))
                continue;
        }
        return 0;
    }
}

DWORD Connect(SOCKET s)
{
    if (s == INVALID_SOCKET)
        return WSAGetLastError();
    // Non-blocking, so that the deadline bounds the connect as well as the reply.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        return WSAGetLastError();

    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(TIME_PORT);
    server.sin_addr.s_addr = inet_addr(TIME_SERVER_ADDR);
    if (connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
        return 0;
    DWORD err = WSAGetLastError();
    // Still connecting: the wait for the reply waits for the connection too, since a
    // failed connect shows as an exception on the socket. One wait instead of two
    // matters here, where every socket call is a trip to the Wine server.
    return err == WSAEWOULDBLOCK ? 0 : err;
}

// Reads the four-byte reply, which TCP may deliver in pieces; bytes after it are left unread.
TimeQueryResult ReadReply(SOCKET s, DWORD deadline)
{
    unsigned char reply[4];
    int have = 0;
    while (have < 4) {
        DWORD err = WaitForReply(s, deadline);
        if (err)
            return {QUERY_SOCKET_ERROR, 0, err};
        int n = recv(s, reinterpret_cast<char*>(reply) + have, 4 - have, 0);
        if (n == 0)
            return {QUERY_NO_TIME, 0, 0};
        if (n == SOCKET_ERROR) {
            err = WSAGetLastError();
            if (err == WSAEWOULDBLOCK)
                continue;
            // A server that resets the connection has given no time, just as one that
            // closes it; which of the two the client sees depends on the platform.
            if (err == WSAECONNRESET || err == WSAECONNABORTED)
                return {QUERY_NO_TIME, 0, 0};
            return {QUERY_SOCKET_ERROR, 0, err};
        }
        have += n;
    }
    u_long count;
    CopyMemory(&count, reply, sizeof count);
    return {QUERY_OK, ntohl(count), 0};
}

}  // namespace

TimeQueryResult QueryTimeServer()
{
    DWORD deadline = GetTickCount() + QUERY_TIMEOUT_MS;
    WSADATA wsa;
    if (int err = WSAStartup(MAKEWORD(2, 0), &wsa))
        return {QUERY_SOCKET_ERROR, 0, static_cast<DWORD>(err)};

    TimeQueryResult result;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD err = Connect(s);
    if (err)
        result = {QUERY_SOCKET_ERROR, 0, err};
    else
        result = ReadReply(s, deadline);

    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return result;
}
