// The SNTP round against a server that the test runs, through every way its answer can
// go: a table of cases that differ only in what the server sends back.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "fake_ntp_server.h"
#include "process_stats.h"
#include "socket_round.h"
#include "sntp_query.h"
#include "time_convert.h"

namespace {

// The bound is the query's own; the slack only absorbs a slow machine.
const DWORD BOUND_MS = QUERY_TIMEOUT_MS + 1500;
// A server an hour and a quarter second ahead of this machine.
const LONGLONG AHEAD_MS = 3600250;
// What a reply that must be dropped says: a day further still, so that one taken shows.
const LONGLONG DROPPED_AHEAD_MS = AHEAD_MS + 86400000;
// How far apart two readings of the same instant may lie: Windows' clock moves in steps of
// up to 15.6 ms, and the server's time and ours are each read twice.
const LONGLONG CLOCK_GRAIN_MS = 35;
// The code that the platform gives for a port where no server listens, which it learns
// from the ICMP port unreachable: Windows WSAECONNRESET on the next receive; Wine (8 and
// 10) WSAECONNREFUSED, as the socket's pending error.
const DWORD NO_SERVER = 0;  // in a case: the platform's code
// How soon that refusal ends the round: Wine keeps it as the socket's pending error, which
// the round looks at every 100 ms; room for a loaded machine, and far below the bound.
const DWORD REFUSAL_HEARD_WITHIN_MS = 600;
// How far past its bound a round that got no answer may end: the cancel of its receive,
// with room for a loaded machine.
const DWORD ENDS_PAST_THE_BOUND_MS = 300;
// The most of a silent wait's time that the round's thread may spend on the processor: a
// wait that wakes for nothing (an event that stays set) spins for all of it.
const double MOST_BUSY_SHARE = 0.25;

DWORD NoServerCode()
{
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine ? WSAECONNREFUSED : WSAECONNRESET;
}

struct SntpCase {
    const char* name;
    std::optional<std::vector<NtpScriptStep>> server;  // none: nobody listens on the port
    QueryOutcome outcome;
    DWORD errorCode = 0;          // when QUERY_SOCKET_ERROR
    LONGLONG aheadMs = AHEAD_MS;  // when QUERY_OK: how far the result is ahead of the clock
};

void PrintTo(const SntpCase& c, std::ostream* os)
{
    *os << c.name;
}

using Steps = std::vector<NtpScriptStep>;

// A good reply after delayMs, from a server ahead by aheadMs.
NtpScriptStep Good(DWORD delayMs = 0, LONGLONG aheadMs = AHEAD_MS)
{
    return {delayMs, FROM_SERVER, {}, aheadMs};
}

// A reply with these fields that gives the time.
NtpScriptStep Answer(NtpReplyFields fields)
{
    return {0, FROM_SERVER, fields, AHEAD_MS};
}

// A reply with these fields, on a clock that shows whether it was taken.
NtpScriptStep Sent(NtpReplyFields fields, NtpSender from = FROM_SERVER)
{
    return {0, from, fields, DROPPED_AHEAD_MS};
}

NtpScriptStep Later(DWORD delayMs, NtpScriptStep step)
{
    step.delayMs = delayMs;
    return step;
}

// A datagram that must be dropped, and then the true reply, which the round must take.
Steps DroppedThenGood(NtpReplyFields fields, NtpSender from = FROM_SERVER)
{
    return {Sent(fields, from), Good(150)};
}

std::vector<SntpCase> Cases()
{
    return {
        // Replies that give the time, each 3,600,250 ms ahead of the clock as the round ends.
        {"Normal", Steps{Good()}, QUERY_OK},
        {"Version3", Steps{Answer({.version = 3})}, QUERY_OK},
        {"Stratum1", Steps{Answer({.stratum = 1})}, QUERY_OK},
        {"Stratum15", Steps{Answer({.stratum = 15})}, QUERY_OK},
        {"LeapSecondToInsert", Steps{Answer({.leap = 1})}, QUERY_OK},
        {"WithAuthenticatorRoom", Steps{Answer({.size = 68})}, QUERY_OK},
        {"ServerBehind", Steps{Good(0, -AHEAD_MS)}, QUERY_OK, 0, -AHEAD_MS},
        // The server holds the request before it answers: T2 and T3 lie apart, and only
        // the whole formula gives its time.
        {"ServerHoldsTheRequest", Steps{Good(400)}, QUERY_OK},
        {"AnswersLateInTheBound", Steps{Good(2400)}, QUERY_OK},
        // 150 ms each way: the server's own timestamps are only half the story.
        {"SlowPathBothWays", Steps{{0, FROM_SERVER, {}, AHEAD_MS, 150}}, QUERY_OK},
        // A server a second from its reference, as far as the bound allows.
        {"RootDistanceAtTheBound", Steps{Answer({.rootDelayMs = 1000, .rootDispersionMs = 500})}, QUERY_OK},
        // Stamps that claim a hold 10 ms longer than the round: within the grain of the
        // coarse clocks of older Windows, where a round on a fast network can take "0 ms".
        // The offset is off by half of it.
        {"HeldALittleLongerThanTheRound", Steps{Answer({.transmitShiftMs = 10})}, QUERY_OK, 0, AHEAD_MS + 5},
        // Each of these is dropped, and the round takes the reply that follows it.
        {"ForgedFromAnotherPort", DroppedThenGood({}, FROM_OTHER_PORT), QUERY_OK},
        {"ForgedWithWrongCookie", DroppedThenGood({.originate = ORIGINATE_WRONG_COOKIE}), QUERY_OK},
        {"ShorterThanAHeader", DroppedThenGood({.size = 47}), QUERY_OK},
        {"LongerThanAnyAnswer", DroppedThenGood({.size = 1000}), QUERY_OK},
        {"ModeClient", DroppedThenGood({.mode = 3}), QUERY_OK},
        {"ModeBroadcast", DroppedThenGood({.mode = 5}), QUERY_OK},
        {"Version2", DroppedThenGood({.version = 2}), QUERY_OK},
        {"Version5", DroppedThenGood({.version = 5}), QUERY_OK},
        // A forged kiss-o'-death or alarm must not silence the client.
        {"ForgedDenyWithWrongCookie",
         DroppedThenGood({.leap = 3, .stratum = 0, .referenceId = "DENY", .originate = ORIGINATE_WRONG_COOKIE}),
         QUERY_OK},
        {"ForgedDenyFromAnotherPort", DroppedThenGood({.leap = 3, .stratum = 0, .referenceId = "DENY"}, FROM_OTHER_PORT),
         QUERY_OK},
        {"ForgedRateFromAnotherPort", DroppedThenGood({.leap = 3, .stratum = 0, .referenceId = "RATE"}, FROM_OTHER_PORT),
         QUERY_OK},
        {"ForgedAlarmWithWrongCookie", DroppedThenGood({.leap = 3, .originate = ORIGINATE_WRONG_COOKIE}), QUERY_OK},
        // What the server says of itself ends the round.
        {"KissDeny", Steps{Sent({.leap = 3, .stratum = 0, .referenceId = "DENY"})}, QUERY_DENIED},
        {"KissRstr", Steps{Sent({.leap = 3, .stratum = 0, .referenceId = "RSTR"})}, QUERY_DENIED},
        {"KissRate", Steps{Sent({.stratum = 0, .referenceId = "RATE"})}, QUERY_RATE},
        {"KissUnknownCode", Steps{Sent({.leap = 3, .stratum = 0, .referenceId = "INIT"})}, QUERY_UNSYNCHRONIZED},
        {"AlarmWithNoReference", Steps{Sent({.leap = 3, .stratum = 0, .referenceId = ""})}, QUERY_UNSYNCHRONIZED},
        {"Alarm", Steps{Sent({.leap = 3})}, QUERY_UNSYNCHRONIZED},
        {"Stratum16", Steps{Sent({.stratum = 16})}, QUERY_UNSYNCHRONIZED},
        {"Stratum255", Steps{Sent({.stratum = 255})}, QUERY_UNSYNCHRONIZED},
        // Farther from its reference than a second: RFC 5905's MAXDISP, and just past the bound.
        {"RootDispersion20Seconds", Steps{Sent({.rootDispersionMs = 20000})}, QUERY_UNSYNCHRONIZED},
        {"RootDistanceJustPastTheBound", Steps{Sent({.rootDelayMs = 1000, .rootDispersionMs = 501})},
         QUERY_UNSYNCHRONIZED},
        // Our cookie, and no time in it.
        {"ReceiveZero", Steps{Sent({.receiveZero = true})}, QUERY_NO_TIME},
        {"TransmitZero", Steps{Sent({.transmitZero = true})}, QUERY_NO_TIME},
        // Stamps that do not hold: a server that held the request a second longer than the
        // round took (a delay below 0), or answered four seconds before it was asked (a
        // delay past the bound).
        {"HeldLongerThanTheRound", Steps{Sent({.transmitShiftMs = 1000})}, QUERY_NO_TIME},
        {"DelayPastTheBound", Steps{Sent({.transmitShiftMs = -4000})}, QUERY_NO_TIME},
        // Nothing that counts comes within the bound.
        {"Silent", Steps{}, QUERY_SOCKET_ERROR, WSAETIMEDOUT},
        // One a second: none may put the deadline off.
        {"OnlyForgeries",
         Steps{Sent({.originate = ORIGINATE_WRONG_COOKIE}), Later(1000, Sent({}, FROM_OTHER_PORT)),
               Later(1000, Sent({.stratum = 0, .referenceId = "DENY"}, FROM_OTHER_PORT)),
               Later(900, Sent({.leap = 3, .originate = ORIGINATE_WRONG_COOKIE}))},
         QUERY_SOCKET_ERROR, WSAETIMEDOUT},
        {"AnswersTooLate", Steps{Good(QUERY_TIMEOUT_MS + 500)}, QUERY_SOCKET_ERROR, WSAETIMEDOUT},
        {"NoServer", std::nullopt, QUERY_SOCKET_ERROR, NO_SERVER},
    };
}

// This machine's clock in milliseconds since 1900.
LONGLONG NowMs()
{
    return static_cast<LONGLONG>(NowTicks() / 10000 - SECONDS_1601_TO_1900 * 1000);
}

// How long a server's steps hold the request until its first good reply, its path both
// ways included: time that the offset accounts for.
DWORD HeldMs(const std::vector<NtpScriptStep>& steps)
{
    DWORD held = 0;
    for (const NtpScriptStep& step : steps) {
        held += step.delayMs + 2 * step.pathMs;
        if (step.aheadMs != DROPPED_AHEAD_MS)
            break;
    }
    return held;
}

DWORD HandleCount()
{
    return HandleCountOf(GetCurrentProcessId());
}

// What the rounds need of the system, found once, as the program's source finds them.
const SntpTools& Tools()
{
    static SntpTools tools = [] {
        SntpTools made = {};
        EXPECT_EQ(MakeSntpTools(&made), 0u);
        return made;
    }();
    return tools;
}

// Each case over each family: the checks of a reply hold for IPv6 as for IPv4.
using FamilyCase = std::tuple<SntpCase, int>;

class SntpQueryTest : public testing::TestWithParam<FamilyCase> {
protected:
    // Wine's socket layer makes a few handles of its own on first use, and so does the
    // first wait of the thread on its message queue, which a round makes only where its
    // reply is not there within its first milliseconds: count from after both.
    static void SetUpTestSuite()
    {
        MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
        // The last WSACleanup of a process closes every socket left open, which would
        // hide a leak: hold the library for the whole suite.
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        FakeNtpServer server(NtpScript({Good()}));
        QuerySntpServer(Tools(), FakeNtpServerAddress(), nullptr, QueryDeadline());
        server.WaitServed(1, 15000);
    }
    static void TearDownTestSuite() { WSACleanup(); }
};

TEST_P(SntpQueryTest, EndsAsTheServerDecides)
{
    const SntpCase& c = std::get<0>(GetParam());
    const int family = std::get<1>(GetParam());
    DWORD handles = HandleCount();
    std::optional<FakeNtpServer> server;
    if (c.server)
        server.emplace(NtpScript(*c.server), family);

    DWORD start = GetTickCount();
    const DWORD busyBefore = ThreadBusyMs();
    TimeQueryResult r = QuerySntpServer(Tools(), FakeNtpServerAddress(family), nullptr, QueryDeadline()).result;
    DWORD elapsed = GetTickCount() - start;
    const DWORD busy = ThreadBusyMs() - busyBefore;
    LONGLONG now = NowMs();
    if (server) {
        ASSERT_TRUE(server->WaitServed(1, 15000));
    }
    server.reset();  // the server's own handles go with it

    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == QUERY_OK) {
        // The server's time as the round ends, give or take the part of the round trip
        // that the server did not hold the request for.
        LONGLONG got = static_cast<LONGLONG>(r.seconds) * 1000 + r.milliseconds;
        LONGLONG slack = static_cast<LONGLONG>(elapsed) - HeldMs(*c.server) + CLOCK_GRAIN_MS;
        EXPECT_NEAR(static_cast<double>(got - now), static_cast<double>(c.aheadMs), static_cast<double>(slack));
        EXPECT_LT(r.milliseconds, 1000);
    }
    if (c.outcome == QUERY_SOCKET_ERROR) {
        EXPECT_EQ(r.errorCode, c.errorCode == NO_SERVER ? NoServerCode() : c.errorCode);
    }
    // A port where nobody listens is heard of at once (ICMP's or ICMPv6's port
    // unreachable), at the first look at the socket's error: never at the bound.
    if (c.outcome == QUERY_SOCKET_ERROR && c.errorCode == NO_SERVER) {
        EXPECT_LT(elapsed, REFUSAL_HEARD_WITHIN_MS) << "the refusal waited";
    }
    if (c.outcome == QUERY_SOCKET_ERROR && c.errorCode == WSAETIMEDOUT) {
        EXPECT_GE(elapsed, QUERY_TIMEOUT_MS - 100);
        // At the bound: the receive's cancel takes a few milliseconds, never seconds more.
        EXPECT_LT(elapsed, QUERY_TIMEOUT_MS + ENDS_PAST_THE_BOUND_MS) << "the round outlasted its bound";
        // A wait sleeps until something comes, or its next look at the socket's error.
        EXPECT_LT(busy, elapsed * MOST_BUSY_SHARE) << "the wait kept the processor busy for " << busy << " ms";
    }
    // What the server says of itself ends the round at once: it will say no more.
    if (c.outcome != QUERY_OK && c.outcome != QUERY_SOCKET_ERROR) {
        EXPECT_LT(elapsed, QUERY_TIMEOUT_MS - 1000) << "the round waited on past the server's answer";
    }
    EXPECT_LT(elapsed, BOUND_MS);
    EXPECT_GT(handles, 0u);
    EXPECT_EQ(HandleCount(), handles) << "the query left a handle open";
}

INSTANTIATE_TEST_SUITE_P(Servers, SntpQueryTest, testing::Combine(testing::ValuesIn(Cases()), testing::Values(AF_INET, AF_INET6)),
                         [](const testing::TestParamInfo<FamilyCase>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == AF_INET6 ? "_IPv6" : "_IPv4");
                         });

// The request as the server sees it: 48 bytes, version 4, mode 3, nothing but a cookie in
// its transmit timestamp, a new one each round and none that reads as the clock.
TEST(SntpRequest, CarriesOnlyAFreshCookie)
{
    FakeNtpServer server(NtpScript({Good()}));
    QuerySntpServer(Tools(), FakeNtpServerAddress(), nullptr, QueryDeadline());
    QuerySntpServer(Tools(), FakeNtpServerAddress(), nullptr, QueryDeadline());
    ASSERT_TRUE(server.WaitServed(2, 15000));
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    ULONGLONG cookies[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string& q = requests[i];
        ASSERT_EQ(q.size(), 48u);
        EXPECT_EQ(static_cast<unsigned char>(q[0]), 0x23u) << "leap 0, version 4, mode 3";
        EXPECT_EQ(q.substr(1, 39), std::string(39, '\0'));
        for (int b = 0; b < 8; ++b)
            cookies[i] = (cookies[i] << 8) | static_cast<unsigned char>(q[40 + b]);
        // Within an hour of the clock's NTP seconds, by chance, once in a million rounds.
        LONGLONG clockSeconds = NowMs() / 1000;
        auto cookieSeconds = static_cast<LONGLONG>(cookies[i] >> 32);
        EXPECT_GT(std::llabs(cookieSeconds - clockSeconds), 3600) << "the cookie reads as the clock";
    }
    EXPECT_NE(cookies[0], cookies[1]);
}

// The round stamps its request and the reply with the clock its tools give (the finest
// the system has, where it has one), and with no other: a clock that counts its readings,
// an hour behind this machine's, still gives the server's time, since the offset is
// taken and applied on the same clock.
std::atomic<int> hourBehindReadings{0};

VOID WINAPI HourBehindClock(LPFILETIME time)
{
    ++hourBehindReadings;
    GetSystemTimeAsFileTime(time);
    ULARGE_INTEGER t = {{time->dwLowDateTime, time->dwHighDateTime}};
    t.QuadPart -= 3600ULL * 10000000ULL;
    time->dwLowDateTime = t.LowPart;
    time->dwHighDateTime = t.HighPart;
}

TEST(SntpClock, TheRoundReadsTheToolsClock)
{
    FakeNtpServer server(NtpScript({Good(0, 0)}));
    SntpTools tools = Tools();
    tools.clock = HourBehindClock;
    hourBehindReadings = 0;
    const TimeQueryResult r = QuerySntpServer(tools, FakeNtpServerAddress(), nullptr, QueryDeadline()).result;
    ASSERT_EQ(r.outcome, QUERY_OK);
    // The request's leaving, the reply's coming, and the moment the call returns.
    EXPECT_GE(hourBehindReadings, 3);
    const LONGLONG got = static_cast<LONGLONG>(r.seconds) * 1000 + r.milliseconds;
    EXPECT_NEAR(static_cast<double>(got - NowMs()), 0.0, 1000.0) << "the round read another clock as well";
}

// Where kernel32 has GetSystemTimePreciseAsFileTime (Windows 8 on, and Wine), the tools'
// clock is it: XP's to 7's clock moves in steps of 15.6 ms.
TEST(SntpClock, TheToolsClockIsThePreciseOneWhereThereIsOne)
{
    typedef void (*AnyFunction)();
    const auto precise = reinterpret_cast<FileTimeClock>(reinterpret_cast<AnyFunction>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    ASSERT_NE(precise, nullptr) << "this platform has no precise clock to find";
    EXPECT_EQ(Tools().clock, precise);
    EXPECT_EQ(FindFinestSystemClock(), precise);
}

}  // namespace
