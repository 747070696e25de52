// One SNTP round with an NTP server over UDP, bounded by a deadline.
#include "sntp_query.h"

#include "system_random.h"

#include "ntp_packet.h"
#include "ntp_time.h"

namespace {

// Room for a reply with extension fields or an authenticator; a longer datagram is none
// that answers our request, and is dropped.
const int DATAGRAM_ROOM = 512;

// This machine's clock now. Windows moves it in steps of the system timer's tick (15.6 ms
// unless a program asks for finer), which bounds how close to the millisecond a round comes.
NtpTimestamp ClockNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeToNtp(now);
}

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

// Waits until the socket has a datagram (or an error) to read, or the deadline passes.
// Returns 0 when ready, else the error code (WSAETIMEDOUT once the deadline has passed).
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a socket and a tick count
DWORD WaitForDatagram(SOCKET s, DWORD deadline)
{
    for (;;) {
        LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left <= 0)
            return WSAETIMEDOUT;
        LONG wait = left < PENDING_ERROR_CHECK_MS ? left : PENDING_ERROR_CHECK_MS;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(s, &ready);
        timeval tv = {0, wait * 1000};
        int n = select(0, &ready, nullptr, nullptr, &tv);
        if (n == SOCKET_ERROR)
            return WSAGetLastError();
        if (n > 0)
            return 0;
        if (DWORD err = PendingError(s))
            return err;
    }
}

// How a round ended: its result, and when it is QUERY_OK, the server's clock less ours in
// units of 2^-32 s.
struct RoundEnd {
    TimeQueryResult result;
    LONGLONG offset;
};

RoundEnd Failed(DWORD err)
{
    return {{QUERY_SOCKET_ERROR, 0, err}, 0};
}

RoundEnd ServerSaid(QueryOutcome outcome)
{
    return {{outcome, 0, 0}, 0};
}

// Sends a request with a fresh cookie and waits for the answer.
RoundEnd Exchange(SOCKET s, const sockaddr_in& server, DWORD deadline)
{
    // Non-blocking, so that no read outlasts the deadline.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        return Failed(WSAGetLastError());
    // Connected, so that the platform tells of a port where no server listens (ICMP port
    // unreachable) and passes on only the server's datagrams; each is judged all the same.
    if (connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) == SOCKET_ERROR)
        return Failed(WSAGetLastError());

    // From the system's own random source (RtlGenRandom, in advapi32 since XP).
    NtpTimestamp cookie = 0;
    if (!FillWithSystemRandom(&cookie, sizeof cookie))
        return Failed(ERROR_GEN_FAILURE);
    BYTE request[NTP_PACKET_SIZE];
    BuildSntpRequest(cookie, request);
    const NtpTimestamp t1 = ClockNow();
    if (send(s, reinterpret_cast<const char*>(request), sizeof request, 0) == SOCKET_ERROR)
        return Failed(WSAGetLastError());

    for (;;) {
        if (DWORD err = WaitForDatagram(s, deadline))
            return Failed(err);
        BYTE datagram[DATAGRAM_ROOM];
        // A short address leaves the rest of from 0: no server's.
        sockaddr_in from = {};
        int fromSize = sizeof from;
        int n = recvfrom(s, reinterpret_cast<char*>(datagram), sizeof datagram, 0,
                         reinterpret_cast<sockaddr*>(&from), &fromSize);
        const NtpTimestamp t4 = ClockNow();
        if (n == SOCKET_ERROR) {
            DWORD err = WSAGetLastError();
            // Nothing there after all, or a datagram too long to be an answer.
            if (err == WSAEWOULDBLOCK || err == WSAEMSGSIZE)
                continue;
            // WSAECONNRESET on Windows: no server on that port (see PendingError).
            return Failed(err);
        }
        SntpServerTimes times = {};
        switch (JudgeSntpReply(from, datagram, n, server, cookie, times)) {
        case SNTP_NOT_A_REPLY:
            continue;
        case SNTP_DENIED:
            return ServerSaid(QUERY_DENIED);
        case SNTP_RATE:
            return ServerSaid(QUERY_RATE);
        case SNTP_UNSYNCHRONIZED:
            return ServerSaid(QUERY_UNSYNCHRONIZED);
        case SNTP_TIME:
            return {{QUERY_OK, 0, 0}, NtpClockOffset(t1, times.receive, times.transmit, t4)};
        }
    }
}

}  // namespace

TimeQueryResult QuerySntpServer(const sockaddr_in& server)
{
    DWORD deadline = GetTickCount() + QUERY_TIMEOUT_MS;
    WSADATA wsa;
    if (int err = WSAStartup(MAKEWORD(2, 2), &wsa))
        return {QUERY_SOCKET_ERROR, 0, static_cast<DWORD>(err)};

    RoundEnd end;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        end = Failed(WSAGetLastError());
    else
        end = Exchange(s, server, deadline);

    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    // The server's time now, as the caller receives it: our clock now, plus the offset.
    if (end.result.outcome == QUERY_OK)
        return ServerTimeResult(ClockNow() + static_cast<ULONGLONG>(end.offset));
    return end.result;
}
