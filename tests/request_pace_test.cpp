// The NTP source's request pace on a clock of the test's own: when the refresh and 对时 may
// ask, and what answers in between, over the minutes of a whole session at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "request_pace.h"

namespace {

const ULONGLONG kTicksPerMs = 10000;
// The server's time at the first reply: any time will do.
const NtpTimestamp kServerTime = 3460733206ULL << 32;

const TimeQueryResult kOk = {QUERY_OK, 0, 0};
const TimeQueryResult kTimedOut = {QUERY_SOCKET_ERROR, 0, WSAETIMEDOUT};
const TimeQueryResult kUnsynchronized = {QUERY_UNSYNCHRONIZED, 0, 0};
const TimeQueryResult kRate = {QUERY_RATE, 0, 0};
const TimeQueryResult kDenied = {QUERY_DENIED, 0, 0};

// One step of a session: at a time (in ms from its start), a request ends with a result,
// or the test looks at what the pace says.
enum StepKind {
    REQUEST_ENDS,     // result: what it brought (QUERY_OK: the server's time, going on with the clock)
    REQUEST_ANSWERS,  // the same, and the caller's answer to it is answer's outcome (a
                      // time for a RATE: the server's then, or at readsAsMs where later)
    REFRESH_ASKS,     // expect: whether the refresh may ask now
    SYNC_ASKS,        // expect: whether 对时 may ask now
    SYNC_WAITS,       // waitMs: how long until 对时 may ask
    ANSWER_IS,        // what answers without a request: result's outcome (QUERY_OK: the
                      // server's time now, to the millisecond; a reading before the last
                      // reply, its time)
    CLOCK_READS,      // the source reads the clock: readsAsMs, what the pace counts it as
};
struct Step {
    ULONGLONG atMs;
    StepKind kind;
    TimeQueryResult result = kOk;
    bool expect = false;
    DWORD waitMs = 0;
    TimeQueryResult answer = kOk;
    ULONGLONG readsAsMs = 0;
};

struct PaceCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PaceCase& c, std::ostream* os)
{
    *os << c.name;
}

Step Ends(ULONGLONG atMs, TimeQueryResult result) { return {atMs, REQUEST_ENDS, result}; }
Step EndsAnswered(ULONGLONG atMs, TimeQueryResult result, TimeQueryResult answer)
{
    return {atMs, REQUEST_ANSWERS, result, false, 0, answer};
}
Step RateAnsweredAsOf(ULONGLONG atMs, ULONGLONG asOfMs) { return {atMs, REQUEST_ANSWERS, kRate, false, 0, kOk, asOfMs}; }
Step SyncWaits(ULONGLONG atMs, DWORD waitMs) { return {atMs, SYNC_WAITS, kOk, false, waitMs}; }
Step Refresh(ULONGLONG atMs, bool asks) { return {atMs, REFRESH_ASKS, kOk, asks}; }
Step Sync(ULONGLONG atMs, bool asks) { return {atMs, SYNC_ASKS, kOk, asks}; }
Step Answer(ULONGLONG atMs, TimeQueryResult result) { return {atMs, ANSWER_IS, result}; }
Step Reads(ULONGLONG atMs, ULONGLONG asMs) { return {atMs, CLOCK_READS, kOk, false, 0, kOk, asMs}; }

std::vector<PaceCase> Cases()
{
    return {
        {"TheFirstRequestGoesAtOnce", {Refresh(0, true), Sync(0, true), Answer(0, {QUERY_NO_TIME, 0, 0})}},
        // While the server answers: the refresh once a minute and more, 对时 after the floor,
        // the reply advanced in between.
        {"APollWhileTheServerAnswers",
         {Ends(1000, kOk), Refresh(64999, false), Refresh(65000, true), Sync(16999, false), Sync(17000, true),
          Answer(11000, kOk), Answer(65000, kOk)}},
        // From the end of the request that took three seconds, not from its start.
        {"TheFloorCountsFromTheRequestsEnd", {Ends(3000, kTimedOut), Sync(16500, false), Sync(19000, true)}},
        // No answer: 16 s, then twice that for each further one in a row, up to 1,024 s.
        {"TheRefreshBacksOffWithoutAnAnswer",
         {Ends(0, kTimedOut), Refresh(15999, false), Refresh(16000, true), Ends(20000, kTimedOut),
          Refresh(51999, false), Refresh(52000, true), Ends(60000, kTimedOut), Refresh(123999, false),
          Refresh(124000, true), Ends(130000, kUnsynchronized), Refresh(257999, false), Refresh(258000, true)}},
        {"TheBackOffStopsAtSeventeenMinutes",
         {Ends(0, kTimedOut), Ends(1, kTimedOut), Ends(2, kTimedOut), Ends(3, kTimedOut), Ends(4, kTimedOut),
          Ends(5, kTimedOut), Ends(6, kTimedOut), Ends(7, kTimedOut), Refresh(1024006, false),
          Refresh(1024007, true)}},
        // 对时 in an outage still asks after the floor, not after the refresh's back-off.
        {"ASyncInAnOutageAsksAfterTheFloor",
         {Ends(0, kTimedOut), Ends(20000, kTimedOut), Ends(60000, kTimedOut), Sync(75999, false),
          Sync(76000, true), Refresh(76000, false)}},
        // An answer ends the back-off.
        {"AnAnswerEndsTheBackOff",
         {Ends(0, kTimedOut), Ends(20000, kTimedOut), Ends(60000, kOk), Refresh(123999, false),
          Refresh(124000, true)}},
        // Once a request has failed, no older reply stands in for the server: its failure
        // answers, until a request succeeds.
        {"NoCachedReplyInAnOutage",
         {Ends(0, kOk), Answer(60000, kOk), Ends(70000, kTimedOut), Answer(75000, kTimedOut),
          Answer(85000, kTimedOut), Ends(90000, kOk), Answer(95000, kOk)}},
        {"NoCachedReplyWhenTheServerHasNoTime", {Ends(0, kOk), Ends(70000, kUnsynchronized), Answer(71000, kUnsynchronized)}},
        // RATE doubles every interval, the poll's too: 128 s after one, 256 s after two.
        // The last reply still answers between requests.
        {"RateDoublesEveryInterval",
         {Ends(0, kOk), Ends(64000, kRate), Refresh(191999, false), Refresh(192000, true), Sync(95999, false),
          Sync(96000, true), Answer(100000, kOk), Ends(192000, kRate), Refresh(447999, false),
          Refresh(448000, true), Sync(255999, false), Sync(256000, true)}},
        {"RateWithNoReplyAnswersWithRate",
         {Ends(0, kRate), Answer(1000, kRate), Sync(31999, false), Sync(32000, true), Refresh(127999, false),
          Refresh(128000, true)}},
        {"RateNeverWidensPastSeventeenMinutes",
         {Ends(0, kOk), Ends(1, kRate), Ends(2, kRate), Ends(3, kRate), Ends(4, kRate), Ends(5, kRate),
          Ends(6, kRate), Ends(7, kRate), Refresh(1024006, false), Refresh(1024007, true), Sync(1024006, false),
          Sync(1024007, true)}},
        // A RATE in a back-off widens it further: four requests without an answer had it
        // at 128 s, and the RATE doubles that.
        {"RateKeepsTheBackOff",
         {Ends(0, kTimedOut), Ends(16000, kTimedOut), Ends(48000, kTimedOut), Ends(112000, kTimedOut),
          Ends(240000, kRate), Refresh(495999, false), Refresh(496000, true)}},
        // After a failure, a RATE tells of the server, but no older reply stands in for it.
        {"RateInAnOutageLeavesNoReplyToStandIn",
         {Ends(0, kOk), Ends(64000, kTimedOut), Ends(80000, kRate), Answer(81000, kRate), Answer(90000, kRate),
          Refresh(111999, false), Refresh(112000, true), Ends(112000, kOk), Answer(113000, kOk)}},
        // The request that got RATE is answered as a press between requests would be.
        {"ARateIsAnsweredAsBetweenRequests",
         {Ends(0, kOk), EndsAnswered(64000, kRate, kOk), EndsAnswered(192000, kRate, kOk)}},
        {"ARateWithNoReplyIsAnsweredWithRate", {EndsAnswered(0, kRate, kRate)}},
        {"ARateInAnOutageIsAnsweredWithRate",
         {Ends(0, kOk), Ends(64000, kTimedOut), EndsAnswered(80000, kRate, kRate)}},
        {"OtherOutcomesAreTheirOwnAnswers",
         {EndsAnswered(0, kOk, kOk), EndsAnswered(20000, kTimedOut, kTimedOut),
          EndsAnswered(40000, kUnsynchronized, kUnsynchronized), EndsAnswered(60000, kDenied, kDenied)}},
        // DENY ends the association: never again, and no earlier reply stands in.
        {"DenyEndsTheAssociation",
         {Ends(0, kOk), Ends(20000, kDenied), Sync(100000000, false), Refresh(100000000, false),
          Answer(20001, kDenied), Answer(30000, kDenied), SyncWaits(100000000, INFINITE)}},
        // While the server answers, each answer doubles the refresh's poll: 64 s after the
        // first, then 128, 256, 512 and 1,024 s, and no further. 对时 keeps its floor, and the
        // last reply runs on to the longest poll's request (the field has a reply at every
        // tick in between).
        {"ThePollGrowsWhileTheServerAnswers",
         {Ends(0, kOk), Refresh(63999, false), Refresh(64000, true), Ends(64000, kOk), Refresh(191999, false),
          Refresh(192000, true), Ends(192000, kOk), Refresh(447999, false), Refresh(448000, true),
          Ends(448000, kOk), Refresh(959999, false), Refresh(960000, true), Ends(960000, kOk),
          Refresh(1983999, false), Refresh(1984000, true), Ends(1984000, kOk), Sync(1999999, false),
          Sync(2000000, true), SyncWaits(1990000, 10000), Refresh(3007999, false), Refresh(3008000, true),
          Answer(3007999, kOk), Answer(3008000, kOk), Answer(3008001, {QUERY_NO_TIME, 0, 0})}},
        // A request without an answer, or without a time, on a grown poll: the back-off from
        // the floor, then the poll from 64 s again once the server answers.
        {"AFailureStartsThePollAgain",
         {Ends(0, kOk), Ends(64000, kOk), Ends(192000, kOk), Ends(448000, kTimedOut), Refresh(463999, false),
          Refresh(464000, true), Ends(464000, kOk), Refresh(527999, false), Refresh(528000, true),
          Ends(528000, kOk), Refresh(655999, false), Refresh(656000, true)}},
        {"NoTimeStartsThePollAgain",
         {Ends(0, kOk), Ends(64000, kOk), Ends(192000, kUnsynchronized), Ends(208000, kOk), Refresh(271999, false),
          Refresh(272000, true)}},
        // A RATE on a poll grown to 256 s doubles it to 512 s and leaves the growth as it
        // stands: the next answer grows it to 512 s, which the RATE doubles to 1,024 s, and
        // no answer after takes it further. 对时 gets the RATE's 32 s.
        {"RateWidensAGrownPoll",
         {Ends(0, kOk), Ends(64000, kOk), Ends(192000, kOk), Ends(448000, kRate), Refresh(959999, false),
          Refresh(960000, true), Sync(479999, false), Sync(480000, true), Answer(900000, kOk), Ends(960000, kOk),
          Refresh(1983999, false), Refresh(1984000, true), Ends(1984000, kOk), Refresh(3007999, false),
          Refresh(3008000, true)}},
        // A RATE on the longest poll: the interval stays at 1,024 s from the RATE, and past
        // 1,024 s from the last reply the RATE answers in its place.
        {"ARateOnTheLongestPollOutlivesTheReply",
         {Ends(0, kOk), Ends(64000, kOk), Ends(192000, kOk), Ends(448000, kOk), Ends(960000, kOk),
          Ends(1984000, kRate), Refresh(3007999, false), Refresh(3008000, true), Answer(1984000, kOk),
          Answer(1984001, kRate)}},
        // A reading 1 ms before the last request's end (or reply) is no time gone since:
        // no request may go, 对时 waits the whole floor, the reply answers as it came.
        {"AReadingBeforeTheLastRequestIsNoTimeGone",
         {Ends(100000, kOk), Refresh(99999, false), Sync(99999, false), SyncWaits(99999, 16000),
          Answer(99999, kOk), Ends(164000, kTimedOut), Refresh(163999, false), Sync(163999, false),
          SyncWaits(163999, 16000)}},
        {"AReadingBeforeTheLastReplyIsItsTime",
         {Ends(100000, kOk), Ends(164000, kRate), Answer(99999, kOk), Answer(1, kOk), Refresh(1, false),
          SyncWaits(1, 32000)}},
        // The pace's readings never go back: one lower than the latest counts as the
        // latest, and so does a request's end.
        {"TheClockNeverGoesBack",
         {Reads(30000, 30000), Reads(29000, 30000), Reads(30001, 30001), Ends(29500, kTimedOut),
          SyncWaits(30001, 16000), Reads(29000, 30001), Reads(46001, 46001)}},
        // A RATE's answer is the last reply as of the request's end as the pace took it.
        {"ARateIsAnsweredAsOfTheLatestReading", {Ends(0, kOk), Reads(70000, 70000), RateAnsweredAsOf(69000, 70000)}},
        // How long 对时 waits: the rest of the floor, or of the interval RATE has widened.
        {"TheWaitForASync",
         {SyncWaits(0, 0), Ends(1000, kOk), SyncWaits(1000, 16000), SyncWaits(10000, 7000), SyncWaits(16999, 1),
          SyncWaits(17000, 0), Ends(20000, kRate), SyncWaits(20000, 32000), SyncWaits(52000, 0),
          Ends(60000, kTimedOut), SyncWaits(60000, 32000)}},
    };
}

class RequestPaceTest : public testing::TestWithParam<PaceCase> {};

TEST_P(RequestPaceTest, AsksAndAnswersInTurn)
{
    RequestPace pace = {};
    // The server's clock, at the elapsed time of the first reply; the last reply's.
    bool replied = false;
    ULONGLONG repliedAtMs = 0;
    ULONGLONG lastReplyAtMs = 0;
    // The server's time at a reading, to the millisecond: the last reply's where it reads
    // before that.
    auto expectServerTime = [&](const TimeQueryResult& answer, ULONGLONG atMs, const std::string& where) {
        const ULONGLONG goneMs = std::max(atMs, lastReplyAtMs) - repliedAtMs;
        const ULONGLONG expectMs = (kServerTime >> 32) * 1000 + goneMs;
        EXPECT_EQ(static_cast<ULONGLONG>(answer.seconds) * 1000 + answer.milliseconds, expectMs) << where;
    };
    for (const Step& step : GetParam().steps) {
        const ULONGLONG now = step.atMs * kTicksPerMs;
        const std::string where = "at " + std::to_string(step.atMs) + " ms";
        switch (step.kind) {
        case REQUEST_ENDS:
        case REQUEST_ANSWERS: {
            if (step.result.outcome == QUERY_OK && !replied) {
                replied = true;
                repliedAtMs = step.atMs;
            }
            if (step.result.outcome == QUERY_OK)
                lastReplyAtMs = step.atMs;
            // The server's clock goes on with ours: its time at each reply.
            const NtpTimestamp serverTime = kServerTime + ((step.atMs - repliedAtMs) << 32) / 1000;
            NoteRequest(pace, step.result, serverTime, now);
            if (step.kind == REQUEST_ANSWERS) {
                const TimeQueryResult answer = AnswerToRequest(pace, step.result, now);
                EXPECT_EQ(answer.outcome, step.answer.outcome) << "the answer to the request that ended " << where;
                if (step.result.outcome == QUERY_RATE && answer.outcome == QUERY_OK)
                    expectServerTime(answer, std::max(step.atMs, step.readsAsMs), "the RATE's answer " + where);
            }
            break;
        }
        case SYNC_WAITS:
            EXPECT_EQ(SyncWaitMs(pace, now), step.waitMs) << "对时's wait " << where;
            break;
        case REFRESH_ASKS:
            EXPECT_EQ(RefreshMayAsk(pace, now), step.expect) << "the refresh " << where;
            break;
        case SYNC_ASKS:
            EXPECT_EQ(SyncMayAsk(pace, now), step.expect) << "对时 " << where;
            break;
        case ANSWER_IS: {
            const TimeQueryResult answer = AnswerWithoutAsking(pace, now);
            EXPECT_EQ(answer.outcome, step.result.outcome) << where;
            EXPECT_EQ(answer.errorCode, step.result.errorCode) << where;
            if (answer.outcome == QUERY_OK && step.result.outcome == QUERY_OK)
                expectServerTime(answer, step.atMs, where);
            break;
        }
        case CLOCK_READS:
            EXPECT_EQ(ReadingNeverBack(pace, now), step.readsAsMs * kTicksPerMs) << "the reading " << where;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, RequestPaceTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PaceCase>& info) { return info.param.name; });

}  // namespace
