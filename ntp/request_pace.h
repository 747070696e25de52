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
// The refresh's interval after the first answer with a time: NTP's shortest usual poll
// (RFC 5905's MINPOLL, 2^6 s). Each further answer in a row doubles it, up to
// LONGEST_INTERVAL_MS (64, 128, 256, 512, 1,024 s), as chrony's default poll grows: a
// server that answers is asked less and less often, as RFC 4330 §10 asks. The field shows
// the last reply, advanced, every ten seconds between. A request without an answer (or
// without a time) starts the growth again from the beginning: the server or the path had
// trouble, and the next answer is polled after 64 s. A RATE leaves it as it stands.
const DWORD POLL_MS = 64000;
// The longest any interval grows, the poll by the server's answers, doubled by requests
// without an answer and by each of the server's RATEs: NTP's longest usual poll (MAXPOLL
// 2^10 s), about 17 minutes.
const DWORD LONGEST_INTERVAL_MS = 1024000;
// The oldest a reply may be and still answer, advanced, for the server: no older than the
// longest time the pace lets go by without a request. Past it the elapsed clock's own rate
// error (its crystal's, a few parts in 10^5) could have moved the advanced time by more
// than the tens of milliseconds a round itself comes within. The refresh asks at the first
// reading LONGEST_INTERVAL_MS after the last answer, so the field always has a reply to run
// on between two requests of a server that answers; a RATE on the longest poll lets the
// reply age past it, and the RATE then answers until a request gets the time again.
const DWORD REPLY_MAX_AGE_MS = LONGEST_INTERVAL_MS;
// The least time a request must have before the query's bound for its reply to come: a
// lookup of the server's name that leaves less sends nothing. RFC 6298's first
// retransmission timeout, the round trip that TCP allows any path before it has measured
// one: a reply on a path slower than that would mostly be lost to the bound, and the
// request would count against the server for nothing.
const DWORD LEAST_REPLY_TIME_MS = 1000;
// The oldest the addresses of the server's name may be before a request looks the name up
// again (RFC 4330 §10 asks a client to, now and then): the longest interval, so that a
// poll at its longest asks no older address than the last reply it runs on from.
const DWORD ADDRESS_MAX_AGE_MS = LONGEST_INTERVAL_MS;

// The pace's memory, on the source's window; all zero before the first reading.
struct RequestPace {
    ULONGLONG latestReading;  // the latest elapsed reading the pace has been given
    bool asked;               // a request has ended...
    ULONGLONG askedAt;        // ...at this elapsed time
    int answered;             // answers with a time in a row: each doubles the poll;
                              // a request without one ends the row, a RATE leaves it be
    int unanswered;           // requests in a row since the last answer with a time
                              // (none, a failure, no time in it); a RATE leaves it be
    int rateKisses;           // RATE answers so far: each doubles every interval, for good
    bool refused;             // DENY or RSTR: the association has ended, never again
    bool haveReply;
    NtpTimestamp reply;       // the last server's time...
    ULONGLONG replyAt;        // ...at this elapsed time
    TimeQueryResult last;     // the last request's result where it gave no time;
                              // QUERY_NO_TIME after one that did
};

// Every reading the pace is given comes through here first: the reading, or the latest
// one before it where it is lower, which it remembers. The performance counters of some
// multi-core machines of the XP era disagree between cores, so that a reading may come
// out before the one taken just earlier; the pace's time never goes back. Besides, every
// call below takes a reading before the last request's end (or the last reply) as no time
// gone since it.
ULONGLONG ReadingNeverBack(RequestPace& pace, ULONGLONG reading);

// Whether a request may go now, for the refresh: while the server answers, not within
// POLL_MS of the last, doubled for each further answer in a row up to LONGEST_INTERVAL_MS;
// after a request without an answer, not within FLOOR_MS, doubled for each further one in
// a row; either doubled for each RATE, up to LONGEST_INTERVAL_MS; never after DENY.
bool RefreshMayAsk(const RequestPace& pace, ULONGLONG now);

// Whether a request may go now, for 对时: once FLOOR_MS have gone by since the last, doubled
// for each RATE up to LONGEST_INTERVAL_MS; never after DENY.
bool SyncMayAsk(const RequestPace& pace, ULONGLONG now);

// How long until 对时 may ask, in ms: 0 where it may now; INFINITE after DENY.
DWORD SyncWaitMs(const RequestPace& pace, ULONGLONG now);

// What a request brought, when it ended (the next interval counts from then, or from the
// latest reading where that is later); serverTime is the server's time at that moment,
// where the result is QUERY_OK.
void NoteRequest(RequestPace& pace, const TimeQueryResult& result, NtpTimestamp serverTime, ULONGLONG endedAt);

// The answer where no request may go: after DENY, the refusal; after a request without an
// answer, what the server said since (its failure, or a RATE after it): no older reply
// stands in for a server that has stopped answering; else the last reply, advanced by the
// time gone since, while it is at most REPLY_MAX_AGE_MS old; else what the server said
// last (RATE), or QUERY_NO_TIME when nothing has been heard yet.
TimeQueryResult AnswerWithoutAsking(const RequestPace& pace, ULONGLONG now);

// The answer to a request that has just been noted: what it brought, but for a RATE, which
// is answered as a press between requests would be (AnswerWithoutAsking): a RATE tells
// how often to ask, not what the time is.
TimeQueryResult AnswerToRequest(const RequestPace& pace, const TimeQueryResult& result, ULONGLONG now);
