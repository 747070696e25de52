// One SNTP round with an NTP server over UDP, bounded by the query's deadline.
#include "sntp_query.h"

#include "../nettime/socket_round.h"
#include "ntp_packet.h"
#include "system_clock.h"
#include "system_random.h"

namespace {

// Room for a reply with extension fields or an authenticator; a longer datagram is none
// that answers our request, and is dropped.
const int DATAGRAM_ROOM = 512;

const LONGLONG FRACTION_UNITS = 1LL << 32;  // 2^-32 s in a second
// How far below 0 a round-trip delay may come from the clocks' own grain before the reply
// counts as one whose timestamps do not hold: one step of the coarse clock of XP to 7
// (2^-6 s, 15.625 ms), where a round on a fast network can begin and end on the same step
// while the server's timestamps still tell the microseconds it held the request.
const LONGLONG DELAY_GRAIN = FRACTION_UNITS >> 6;
// The longest delay there can be for a reply that came within the query's bound.
const LONGLONG LONGEST_DELAY = static_cast<LONGLONG>(QUERY_TIMEOUT_MS) * FRACTION_UNITS / 1000;

// What the round keeps of its exchange.
struct SntpRound {
    FileTimeClock clock;
    LONGLONG offset;  // when QUERY_OK: the server's clock less ours, in 2^-32 s
};

TimeQueryResult ServerSaid(QueryOutcome outcome)
{
    return {outcome, 0, 0};
}

TimeQueryResult Failed(DWORD err)
{
    return {QUERY_SOCKET_ERROR, 0, err};
}

// Sends a request with a fresh cookie and waits for the answer.
TimeQueryResult Exchange(SOCKET s, const sockaddr_in& server, DWORD deadline, void* context)
{
    SntpRound* round = static_cast<SntpRound*>(context);
    // From the system's own random source.
    NtpTimestamp cookie = 0;
    if (!FillWithSystemRandom(&cookie, sizeof cookie))
        return Failed(ERROR_GEN_FAILURE);
    BYTE request[NTP_PACKET_SIZE];
    BuildSntpRequest(cookie, request);
    const NtpTimestamp t1 = ReadSystemClock(round->clock);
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
        const NtpTimestamp t4 = ReadSystemClock(round->clock);
        if (n == SOCKET_ERROR) {
            DWORD err = WSAGetLastError();
            // Nothing there after all, or a datagram too long to be an answer.
            if (err == WSAEWOULDBLOCK || err == WSAEMSGSIZE)
                continue;
            // WSAECONNRESET on Windows: no server on that port.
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
        case SNTP_NO_TIME:
            return ServerSaid(QUERY_NO_TIME);
        case SNTP_TIME: {
            // Timestamps that say the server held the request longer than the round took,
            // or a round longer than any that came within the bound, hold no time: one of
            // the clocks was stepped while the request was out, or the server's are wrong.
            const LONGLONG delay = NtpRoundTripDelay(t1, times.receive, times.transmit, t4);
            if (delay < -DELAY_GRAIN || delay > LONGEST_DELAY)
                return ServerSaid(QUERY_NO_TIME);
            round->offset = NtpClockOffset(t1, times.receive, times.transmit, t4);
            return {QUERY_OK, 0, 0};
        }
        }
    }
}

}  // namespace

SntpAnswer QuerySntpServer(const sockaddr_in& server, DWORD deadline)
{
    SntpRound round = {FindFinestSystemClock(), 0};
    SntpAnswer answer = {RunSocketRound(SOCK_DGRAM, server, deadline, Exchange, &round), 0};
    // The server's time now, as the caller receives it: our clock now, plus the offset.
    if (answer.result.outcome == QUERY_OK) {
        answer.serverTime = ReadSystemClock(round.clock) + static_cast<ULONGLONG>(round.offset);
        answer.result = ServerTimeResult(answer.serverTime);
    }
    return answer;
}
