#pragma once
// How often the NTP server is asked, and what answers between requests: every number of
// the policy is here, and nowhere else. Times are the elapsed clock's (elapsed_clock.h).
#include <windows.h>

#include "../nettime/query_result.h"
#include "ntp_time.h"

// RFC 4330 §10: never less than 15 s between two requests to a server; one more for the
// rounding of the clocks. The least time from the end of one request to the next, for 对时
// and, after a request that brought no time, for the refresh.
const DWORD FLOOR_MS = 16000;
// The refresh's interval while the server answers: NTP's shortest usual poll (RFC 5905's
// MINPOLL, 2^6 s). The field shows the last reply, advanced, every ten seconds between.
const DWORD POLL_MS = 64000;
// The longest any interval grows, doubled by requests without an answer or by the
// server's RATE: NTP's longest usual poll (MAXPOLL 2^10 s), about 17 minutes.
const DWORD LONGEST_INTERVAL_MS = 1024000;
// The oldest a reply may be and still answer, advanced, for the server: no older than the
// longest time the pace lets go by without a request. Past it the elapsed clock's own rate
// error (its crystal's, a few parts in 10^5) could have moved the advanced time by more
// than the tens of milliseconds a round itself comes within.
const DWORD REPLY_MAX_AGE_MS = LONGEST_INTERVAL_MS;

// The pace's memory, on the source's window; all zero before the first request.
struct RequestPace {
    bool asked;               // a request has ended...
    ULONGLONG askedAt;        // ...at this elapsed time
    int unanswered;           // requests in a row since the last answer with a time
                              // (none, a failure, no time in it)
    int rateKisses;           // RATE answers so far: each doubles every interval
    bool refused;             // DENY or RSTR: never again
    bool haveReply;
    NtpTimestamp reply;       // the last server's time...
    ULONGLONG replyAt;        // ...at this elapsed time
    TimeQueryResult last;     // the last request's result where it gave no time;
                              // QUERY_NO_TIME after one that did
};

// Whether a request may go now, for the refresh: not within POLL_MS of the last while the
// server answers; after a request without an answer, not within FLOOR_MS, doubled for each
// further one in a row up to LONGEST_INTERVAL_MS; never after DENY.
bool RefreshMayAsk(const RequestPace& pace, ULONGLONG now);

// Whether a request may go now, for 对时: once FLOOR_MS have gone by since the last (or
// the interval that RATE has widened it to); never after DENY.
bool SyncMayAsk(const RequestPace& pace, ULONGLONG now);

// What a request brought, when it ended (the next interval counts from then); serverTime
// is the server's time at that moment, where the result is QUERY_OK.
void NoteRequest(RequestPace& pace, const TimeQueryResult& result, NtpTimestamp serverTime, ULONGLONG endedAt);

// The answer where no request may go: after a request without an answer, its failure (no
// older reply stands in for a server that has stopped answering); else the last reply,
// advanced by the time gone since, while it is at most REPLY_MAX_AGE_MS old; else what the
// server said last (RATE, DENY), or QUERY_NO_TIME when nothing has been heard yet.
TimeQueryResult AnswerWithoutAsking(const RequestPace& pace, ULONGLONG now);
