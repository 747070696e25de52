// The pace of the requests to the NTP server, and the answers between them.
#include "request_pace.h"

#include "elapsed_clock.h"

namespace {

// An interval doubled the given number of times, never past LONGEST_INTERVAL_MS.
DWORD Doubled(DWORD intervalMs, int times)
{
    for (int i = 0; i < times && intervalMs < LONGEST_INTERVAL_MS; ++i)
        intervalMs *= 2;
    return intervalMs < LONGEST_INTERVAL_MS ? intervalMs : LONGEST_INTERVAL_MS;
}

// The least time between two requests: the floor, widened by the server's RATE.
DWORD LeastIntervalMs(const RequestPace& pace)
{
    return Doubled(FLOOR_MS, pace.rateKisses);
}

bool HasGoneBy(const RequestPace& pace, ULONGLONG now, DWORD intervalMs)
{
    return !pace.asked || now - pace.askedAt >= intervalMs * ELAPSED_TICKS_PER_MS;
}

}  // namespace

bool RefreshMayAsk(const RequestPace& pace, ULONGLONG now)
{
    if (pace.refused)
        return false;
    const DWORD least = LeastIntervalMs(pace);
    if (pace.unanswered > 0)
        return HasGoneBy(pace, now, Doubled(least, pace.unanswered - 1));
    return HasGoneBy(pace, now, least > POLL_MS ? least : POLL_MS);
}

bool SyncMayAsk(const RequestPace& pace, ULONGLONG now)
{
    return !pace.refused && HasGoneBy(pace, now, LeastIntervalMs(pace));
}

// The server's time and our elapsed clock's: both 64-bit unsigned to the compiler.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void NoteRequest(RequestPace& pace, const TimeQueryResult& result, NtpTimestamp serverTime, ULONGLONG endedAt)
{
    pace.asked = true;
    pace.askedAt = endedAt;
    if (result.outcome == QUERY_OK) {
        pace.unanswered = 0;
        pace.haveReply = true;
        pace.reply = serverTime;
        pace.replyAt = endedAt;
        pace.last = {QUERY_NO_TIME, 0, 0};
        return;
    }
    pace.last = result;
    if (result.outcome == QUERY_RATE) {
        pace.unanswered = 0;
        ++pace.rateKisses;
    } else if (result.outcome == QUERY_DENIED) {
        pace.unanswered = 0;
        pace.refused = true;
    } else if (pace.unanswered < 32) {
        ++pace.unanswered;
    }
}

TimeQueryResult AnswerWithoutAsking(const RequestPace& pace, ULONGLONG now)
{
    if (pace.unanswered > 0)
        return pace.last;
    if (pace.haveReply && now - pace.replyAt <= REPLY_MAX_AGE_MS * ELAPSED_TICKS_PER_MS)
        return ServerTimeResult(NtpAdvancedBy(pace.reply, now - pace.replyAt));
    // After a reply, last holds QUERY_NO_TIME; before any request, nothing was heard.
    return pace.asked ? pace.last : TimeQueryResult{QUERY_NO_TIME, 0, 0};
}
