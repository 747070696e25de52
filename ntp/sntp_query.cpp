// One SNTP round with an NTP server over UDP, bounded by the query's deadline.
#include "sntp_query.h"

#include "../nettime/socket_round.h"
#include "ntp_packet.h"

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
    const SntpTools* tools;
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
TimeQueryResult Exchange(SOCKET s, const QueryWait& wait, const ServerAddress& server, void* context)
{
    SntpRound* round = static_cast<SntpRound*>(context);
    // From the system's own random source.
    NtpTimestamp cookie = 0;
    if (!round->tools->random(&cookie, sizeof cookie))
        return Failed(ERROR_GEN_FAILURE);
    BYTE request[NTP_PACKET_SIZE];
    BuildSntpRequest(cookie, request);
    const NtpTimestamp t1 = ReadSystemClock(round->tools->clock);
    if (send(s, reinterpret_cast<const char*>(request), sizeof request, 0) == SOCKET_ERROR)
        return Failed(WSAGetLastError());

    for (;;) {
        BYTE datagram[DATAGRAM_ROOM];
        // A short address leaves the rest of from 0: no server's.
        ServerAddress from = {};
        DWORD err = 0;
        const int n = ReceiveDatagram(s, wait, reinterpret_cast<char*>(datagram), sizeof datagram, &from, &err);
        const NtpTimestamp t4 = ReadSystemClock(round->tools->clock);
        if (n < 0) {
            // A datagram too long to be an answer.
            if (err == WSAEMSGSIZE)
                continue;
            // WSAECONNRESET on Windows, WSAECONNREFUSED on Wine: no server on that port.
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

DWORD MakeSntpTools(SntpTools* tools)
{
    const SystemRandom random = FindSystemRandom();
    if (!random)
        return ERROR_PROC_NOT_FOUND;
    HANDLE wake = MakeWakeEvent();
    if (!wake)
        return GetLastError();
    *tools = {FindFinestSystemClock(), random, wake};
    return 0;
}

void EndSntpTools(SntpTools* tools)
{
    if (tools->wake)
        CloseHandle(tools->wake);
    tools->wake = nullptr;
}

SntpAnswer QuerySntpServer(const SntpTools& tools, const ServerAddress& server, HWND dialog, DWORD deadline)
{
    SntpRound round = {&tools, 0};
    const QueryWait wait = {dialog, tools.wake, deadline};
    SntpAnswer answer = {RunDatagramRound(server, wait, Exchange, &round), 0};
    // The server's time now, as the caller receives it: our clock now, plus the offset.
    if (answer.result.outcome == QUERY_OK) {
        answer.serverTime = ReadSystemClock(tools.clock) + static_cast<ULONGLONG>(round.offset);
        answer.result = ServerTimeResult(answer.serverTime);
    }
    return answer;
}
