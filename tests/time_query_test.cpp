// The query against a server that the test runs, through every way a server can behave.
#include <gtest/gtest.h>

#include <optional>

#include "fake_time_server.h"
#include "process_stats.h"
#include "socket_round.h"
#include "time_query.h"
#include "tiqora_config.h"

namespace {

// The bound is the query's own; the slack only absorbs a slow machine.
const DWORD BOUND_MS = QUERY_TIMEOUT_MS + 1500;
const DWORD ANY_TIME = ~0UL;
// How soon after the server's end a query ends: at once, with room for a loaded machine,
// and far below the bound that a missed close or reset would wait out.
const DWORD ANSWERED_AT_ONCE_MS = 200;
// The most of a silent wait's time that the query's thread may spend on the processor: a
// wait that wakes for nothing (an event that stays set) spins for all of it.
const double MOST_BUSY_SHARE = 0.25;

struct QueryCase {
    const char* name;
    std::optional<FakeTimeServer::Handler> server;  // none: nobody listens, so the connection is refused
    QueryOutcome outcome;
    DWORD seconds;    // when QUERY_OK
    DWORD errorCode;  // when QUERY_SOCKET_ERROR
    // Where the server's end is known at once (a refusal, a reset, a close), how long the
    // server holds it off: the query ends within ANSWERED_AT_ONCE_MS of that, never at its
    // bound. ANY_TIME where the query may take its bound.
    DWORD endsAfterMs = ANY_TIME;
};

const std::string kGood = BigEndian(3460733206u);  // CE 46 99 16: 2009-08-31 18:46:46 UTC

std::vector<QueryCase> Cases()
{
    return {
        {"Normal", Script({{0, kGood}}, END_CLOSE), QUERY_OK, 3460733206u, 0},
        {"AnswersAndWaits", Script({{0, kGood}}, END_HOLD), QUERY_OK, 3460733206u, 0},
        {"SplitDelivery", Script({{0, kGood.substr(0, 1)}, {150, kGood.substr(1, 2)}, {150, kGood.substr(3)}}, END_CLOSE),
         QUERY_OK, 3460733206u, 0},
        {"CountZero", Script({{0, BigEndian(0)}}, END_CLOSE), QUERY_OK, 0, 0},
        {"CountMax", Script({{0, BigEndian(0xFFFFFFFFu)}}, END_CLOSE), QUERY_OK, 0xFFFFFFFFu, 0},
        {"EightBytesLikeInetutils", Script({{0, kGood + std::string(4, '\0')}}, END_CLOSE), QUERY_OK, 3460733206u, 0},
        // A reset drops what the client has not read yet on some platforms (Windows, Wine 10)
        // and not on others (Wine 8): the server waits before it, so that the reply is read.
        {"GarbageAfterReply", Script({{0, kGood + "garbage"}, {100, ""}}, END_RESET), QUERY_OK, 3460733206u, 0},
        // Urgent data shows in select's exception set, as a failed connect does, but
        // with no error pending; it is no part of the reply.
        {"UrgentByteFirst", Script({{0, "!", true}, {100, kGood}}, END_CLOSE), QUERY_OK, 3460733206u, 0},
        {"UrgentByteBetween", Script({{0, kGood.substr(0, 2)}, {100, "!", true}, {100, kGood.substr(2)}}, END_CLOSE),
         QUERY_OK, 3460733206u, 0},
        {"CloseAfter0Bytes", Script({}, END_CLOSE), QUERY_NO_TIME, 0, 0, 0},
        {"CloseAfter1Byte", Script({{0, kGood.substr(0, 1)}}, END_CLOSE), QUERY_NO_TIME, 0, 0, 0},
        {"CloseAfter2Bytes", Script({{0, kGood.substr(0, 2)}}, END_CLOSE), QUERY_NO_TIME, 0, 0, 0},
        {"CloseAfter3Bytes", Script({{0, kGood.substr(0, 3)}}, END_CLOSE), QUERY_NO_TIME, 0, 0, 0},
        {"ResetAfter2Bytes", Script({{0, kGood.substr(0, 2)}, {100, ""}}, END_RESET), QUERY_NO_TIME, 0, 0, 100},
        // Whether the two bytes are dropped or read first, no time came.
        {"ResetAtOnceAfter2Bytes", Script({{0, kGood.substr(0, 2)}}, END_RESET), QUERY_NO_TIME, 0, 0, 0},
        {"Refused", std::nullopt, QUERY_SOCKET_ERROR, 0, WSAECONNREFUSED, 0},
        {"AcceptsAndNeverSends", Script({}, END_HOLD), QUERY_SOCKET_ERROR, 0, WSAETIMEDOUT},
        {"DripsTooSlowly",
         Script({{1200, kGood.substr(0, 1)}, {1200, kGood.substr(1, 1)}, {1200, kGood.substr(2, 1)},
                 {1200, kGood.substr(3, 1)}}, END_HOLD),
         QUERY_SOCKET_ERROR, 0, WSAETIMEDOUT},
    };
}

DWORD HandleCount()
{
    return HandleCountOf(GetCurrentProcessId());
}


// The event that the queries' waits wake on, made once, as the program's source makes it.
HANDLE Wake()
{
    static HANDLE wake = MakeWakeEvent();
    return wake;
}

class QueryTest : public testing::TestWithParam<QueryCase> {
protected:
    // Wine's socket layer makes a few handles of its own on first use: count from after that.
    static void SetUpTestSuite()
    {
        // The last WSACleanup of a process closes every socket left open, which would
        // hide a leak: hold the library for the whole suite.
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        FakeTimeServer server(Script({{0, kGood}}, END_CLOSE));
        QueryTimeServer(nullptr, Wake());
        server.WaitServed(1, 15000);
    }
    static void TearDownTestSuite() { WSACleanup(); }
};

TEST_P(QueryTest, EndsAsTheServerDecides)
{
    const QueryCase& c = GetParam();
    DWORD handles = HandleCount();
    std::optional<FakeTimeServer> server;
    if (c.server)
        server.emplace(*c.server);

    DWORD start = GetTickCount();
    const DWORD busyBefore = ThreadBusyMs();
    TimeQueryResult r = QueryTimeServer(nullptr, Wake());
    DWORD elapsed = GetTickCount() - start;
    const DWORD busy = ThreadBusyMs() - busyBefore;
    if (server) {
        ASSERT_TRUE(server->WaitServed(1, 15000));
    }
    server.reset();  // the server's own handles go with it

    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == QUERY_OK) {
        EXPECT_EQ(r.seconds, c.seconds);
    }
    if (c.outcome == QUERY_SOCKET_ERROR) {
        EXPECT_EQ(r.errorCode, c.errorCode);
    }
    EXPECT_LT(elapsed, BOUND_MS);
    if (c.endsAfterMs != ANY_TIME) {
        EXPECT_LT(elapsed, c.endsAfterMs + ANSWERED_AT_ONCE_MS) << "the server's end was not heard at once";
    }
    // A wait sleeps until something comes.
    if (c.outcome == QUERY_SOCKET_ERROR && c.errorCode == WSAETIMEDOUT) {
        EXPECT_LT(busy, elapsed * MOST_BUSY_SHARE) << "the wait kept the processor busy for " << busy << " ms";
    }
    EXPECT_GT(handles, 0u);
    EXPECT_EQ(HandleCount(), handles) << "the query left a handle open";
}

INSTANTIATE_TEST_SUITE_P(Servers, QueryTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// A listener whose queue is full lets no connection complete: the connect itself must
// give up within the bound.
TEST(QueryTimeOut, ServerThatNeverAccepts)
{
    FakeTimeServer server(Script({}, END_CLOSE), 0, true);
    std::vector<SOCKET> fillers = FillListenQueue();

    DWORD start = GetTickCount();
    TimeQueryResult r = QueryTimeServer(nullptr, Wake());
    DWORD elapsed = GetTickCount() - start;
    for (SOCKET s : fillers)
        closesocket(s);

    EXPECT_EQ(r.outcome, QUERY_SOCKET_ERROR);
    EXPECT_EQ(r.errorCode, static_cast<DWORD>(WSAETIMEDOUT));
    EXPECT_GE(elapsed, QUERY_TIMEOUT_MS - 100);
    EXPECT_LT(elapsed, BOUND_MS);
}

}  // namespace
