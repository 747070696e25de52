// The pace of the requests to the NTP server, and the answers between them.
#include "request_pace.h"

#include "elapsed_clock.h"

namespace {

// Far past what any interval needs to reach LONGEST_INTERVAL_MS from the floor.
const int MOST_DOUBLINGS = 32;

// An interval doubled the given number of times, never past LONGEST_INTERVAL_MS.
DWORD Doubled(DWORD intervalMs, int times)
{
    for (int i = 0; i < times && intervalMs < LONGEST_INTERVAL_MS; ++i)
        intervalMs *= 2;
    return intervalMs < LONGEST_INTERVAL_MS ? intervalMs : LONGEST_INTERVAL_MS;
}

// The least time between two requests, for 对时: the floor, widened by the server's RATE.
DWORD SyncIntervalMs(const RequestPace& pace)
{
    return Doubled(FLOOR_MS, pace.rateKisses);
}

// The refresh's: the poll while the server answers, grown by its answers in a row; the
// back-off after requests without an answer; each widened by the server's RATE.
DWORD RefreshIntervalMs(const RequestPace& pace)
{
    DWORD base = POLL_MS;
    if (pace.unanswered > 0)
        base = Doubled(FLOOR_MS, pace.unanswered - 1);
    else if (pace.answered > 1)
        base = Doubled(POLL_MS, pace.answered - 1);
    return Doubled(base, pace.rateKisses);
}

// The ms gone since the last request ended (far past any interval before the first).
ULONGLONG MsSinceTheLastRequest(const RequestPace& pace, ULONGLONG now)
{
    return pace.asked ? TicksGone(pace.askedAt, now) / ELAPSED_TICKS_PER_MS : ~0ULL;
}

}  // namespace

ULONGLONG ReadingNeverBack(RequestPace& pace, ULONGLONG reading)
{
    if (reading > pace.latestReading)
        pace.latestReading = reading;
    return pace.latestReading;
}

bool RefreshMayAsk(const RequestPace& pace, ULONGLONG now)
{
    return !pace.refused && MsSinceTheLastRequest(pace, now) >= RefreshIntervalMs(pace);
}

bool SyncMayAsk(const RequestPace& pace, ULONGLONG now)
{
    return SyncWaitMs(pace, now) == 0;
}

DWORD SyncWaitMs(const RequestPace& pace, ULONGLONG now)
{
    if (pace.refused)
        return INFINITE;
    const ULONGLONG gone = MsSinceTheLastRequest(pace, now);
    const DWORD interval = SyncIntervalMs(pace);
    return gone >= interval ? 0 : static_cast<DWORD>(interval - gone);
}

// The server's time and our elapsed clock's: both 64-bit unsigned to the compiler.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void NoteRequest(RequestPace& pace, const TimeQueryResult& result, NtpTimestamp serverTime, ULONGLONG endedAt)
{
    pace.asked = true;
    pace.askedAt = ReadingNeverBack(pace, endedAt);
    switch (result.outcome) {
    case QUERY_OK:
        pace.unanswered = 0;
        if (pace.answered < MOST_DOUBLINGS)
            ++pace.answered;
        pace.haveReply = true;
        pace.reply = serverTime;
        pace.replyAt = pace.askedAt;
        pace.last = {QUERY_NO_TIME, 0, 0};
        return;
    case QUERY_RATE:
        // The back-off it meets stays, and so does an outage: only a time ends one.
        if (pace.rateKisses < MOST_DOUBLINGS)
            ++pace.rateKisses;
        break;
    case QUERY_DENIED:
        pace.refused = true;
        break;
    default:
        // The poll grows again from its start once the server answers again.
        pace.answered = 0;
        if (pace.unanswered < MOST_DOUBLINGS)
            ++pace.unanswered;
        break;
    }
    pace.last = result;
}

TimeQueryResult AnswerWithoutAsking(const RequestPace& pace, ULONGLONG now)
{
    if (pace.refused || pace.unanswered > 0)
        return pace.last;
    const ULONGLONG age = TicksGone(pace.replyAt, now);
    if (pace.haveReply && age <= REPLY_MAX_AGE_MS * ELAPSED_TICKS_PER_MS)
        return ServerTimeResult(NtpAdvancedBy(pace.reply, age));
    // After a reply, last holds QUERY_NO_TIME; before any request, nothing was heard.
    return pace.asked ? pace.last : TimeQueryResult{QUERY_NO_TIME, 0, 0};
}

TimeQueryResult AnswerToRequest(const RequestPace& pace, const TimeQueryResult& result, ULONGLONG now)
{
    // The request's end as NoteRequest took it, where now reads before that.
    return result.outcome == QUERY_RATE ? AnswerWithoutAsking(pace, now > pace.askedAt ? now : pace.askedAt) : result;
}
