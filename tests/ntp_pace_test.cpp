// tiqora-ntp.exe's network time on a real dialog, against the tests' own NTP server, with
// an elapsed clock that the tests move on: how often the server is asked, what answers
// between requests and through an outage, and what each reply without a time brings.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "dialog_flags.h"
#include "elapsed_clock.h"
#include "expected_time.h"
#include "fake_ntp_server.h"
#include "fake_time_server.h"
#include "network_time.h"
#include "plain_dialog.h"
#include "resource.h"
#include "stepped_clock.h"
#include "tiqora_config.h"
#include "utf8_text.h"
#include "wait_for.h"
#include "wine_log.h"

static_assert(NTP_PORT == TEST_NTP_PORT, "the program under test asks the tests' own NTP server");

namespace {

const char kSentinel[] = "unchanged";
const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";
const LONGLONG kHourMs = 3600 * 1000;
// RFC 4330 §10 allows no two requests within 15 s; the program keeps 16.
const DWORD kFloorMs = 16000;
// After the server's first answer, the refresh asks once in this long at most; each
// further answer in a row doubles it, up to 16 times this.
const DWORD kPollMs = 64000;
// The refresh's period in the program.
const DWORD kTickMs = 10000;

// A server that answers each request as told (or not at all while silent), and notes on
// the elapsed clock when each came.
class CountingServer {
public:
    explicit CountingServer(std::vector<NtpScriptStep> steps)
        : CountingServer(EACH_REQUEST, std::vector<std::vector<NtpScriptStep>>{std::move(steps)})
    {
    }
    // The first request answered with the first steps, the second with the second, and so
    // on; every request after the last with the last (none: silence).
    enum EachRequest { EACH_REQUEST };
    CountingServer(EachRequest, std::vector<std::vector<NtpScriptStep>> eachRequest)
        : server_([this, scripts = Scripts(std::move(eachRequest))](const std::string& request, ULONGLONG received,
                                                                   const FakeNtpServer::Send& send) {
              size_t n = 0;
              {
                  std::lock_guard<std::mutex> lock(mutex_);
                  n = arrivals_.size();
                  arrivals_.push_back(ElapsedTicks() / ELAPSED_TICKS_PER_MS);
              }
              if (!silent_)
                  scripts[std::min(n, scripts.size() - 1)](request, received, send);
          })
    {
    }
    // Elapsed-clock milliseconds of each request.
    std::vector<ULONGLONG> Arrivals() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    size_t Requests() const { return Arrivals().size(); }
    void SetSilent(bool silent) { silent_ = silent; }

private:
    static std::vector<FakeNtpServer::Handler> Scripts(std::vector<std::vector<NtpScriptStep>> eachRequest)
    {
        std::vector<FakeNtpServer::Handler> scripts;
        for (auto& steps : eachRequest)
            scripts.push_back(NtpScript(std::move(steps)));
        return scripts;
    }

    mutable std::mutex mutex_;
    std::vector<ULONGLONG> arrivals_;
    std::atomic<bool> silent_{false};
    FakeNtpServer server_;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM boxes)
{
    char cls[32] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (lstrcmpA(cls, "#32770") == 0 && !GetDlgItem(window, IDC_NET_TIME))
        reinterpret_cast<std::vector<HWND>*>(boxes)->push_back(window);
    return TRUE;
}

// The message boxes of this thread, shown or still being made (the error box's own loop
// runs the refresh's ticks, the first before the box has shown), looked at from within
// that loop: a box that the program closes within a tick may be gone before another
// thread has seen it.
std::vector<HWND> BoxWindowsOfThisThread()
{
    std::vector<HWND> boxes;
    EnumThreadWindows(GetCurrentThreadId(), CollectBox, reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

NtpScriptStep Good(LONGLONG aheadMs) { return {0, FROM_SERVER, NtpReplyFields{}, aheadMs}; }
NtpScriptStep Kiss(const char* code) { return {0, FROM_SERVER, {.stratum = 0, .referenceId = code}, kHourMs}; }
// The answers of a server an hour ahead to its requests in turn: a time, a kiss code, or
// nothing at all.
const std::vector<NtpScriptStep> kTime = {Good(kHourMs)};
const std::vector<NtpScriptStep> kSilence = {};
const std::vector<NtpScriptStep> kRateKiss = {Kiss("RATE")};
const std::vector<NtpScriptStep> kDenyKiss = {Kiss("DENY")};

// The shortest gap between two of the requests.
ULONGLONG ShortestGap(const std::vector<ULONGLONG>& arrivals, size_t from = 0)
{
    ULONGLONG shortest = ~0ULL;
    for (size_t i = from + 1; i < arrivals.size(); ++i)
        shortest = std::min(shortest, arrivals[i] - arrivals[i - 1]);
    return shortest;
}

class NtpPaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        dialog_ = CreatePlainMainDialog();
        ASSERT_NE(dialog_, nullptr);
        SetDlgItemTextA(dialog_, IDC_NET_TIME, kSentinel);
        StartNetworkTime(dialog_);
    }
    void TearDown() override
    {
        EndNetworkTime(dialog_);
        DestroyWindow(dialog_);
    }
    std::string Field() const { return WindowText(GetDlgItem(dialog_, IDC_NET_TIME)); }

    // The refresh as the program runs it: a timer of the dialog's, which the error box's
    // own loop goes on dispatching while the box is up. Each tick moves the elapsed clock
    // on by the refresh's period first; look(tick) sees each tick before its refresh, and
    // returns false to end the run.
    void RunRefreshTicks(std::function<bool(int tick)> look)
    {
        ticking_ = this;
        look_ = std::move(look);
        tick_ = 0;
        done_ = false;
        // As often as a timer goes (USER_TIMER_MINIMUM): the stepped clock stands in for
        // the refresh's ten seconds, so that the ticks take no longer than they must.
        SetTimer(dialog_, kTimerId, USER_TIMER_MINIMUM, TickProc);
        const DWORD start = GetTickCount();
        while (!done_ && GetTickCount() - start < 600000) {
            MSG msg;
            if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
                break;
            DispatchMessageW(&msg);
        }
        KillTimer(dialog_, kTimerId);
        ASSERT_TRUE(done_) << "the ticks did not end";
    }

    // Runs that many ticks of the refresh, and counts those after which the field showed
    // another time than before.
    int TicksWithANewTime(int ticks)
    {
        std::string shown = Field();
        int changes = 0;
        RunRefreshTicks([&](int tick) {
            if (Field() != shown) {
                shown = Field();
                ++changes;
            }
            return tick <= ticks;
        });
        return changes;
    }

    HWND dialog_ = nullptr;
    WineLog log_;

private:
    static const UINT_PTR kTimerId = 77;
    static void CALLBACK TickProc(HWND, UINT, UINT_PTR, DWORD)
    {
        NtpPaceTest* test = ticking_;
        if (test->done_)
            return;
        // A query's wait dispatches this timer too. In the program a tick comes every ten
        // seconds and a wait lasts three at most, so it takes in one tick at most, which the
        // refresh skips; here the ticks come every 20 ms, and the clock they move on would
        // run ahead by minutes in one wait: they wait for the query, as the blocking
        // queries once held them.
        if (HasFlag(test->dialog_, QUERY_UNDER_WAY))
            return;
        StepElapsedClock(kTickMs);
        if (!test->look_(++test->tick_)) {
            test->done_ = true;
            KillTimer(test->dialog_, kTimerId);
            // A box still up holds the loop of the refresh that showed it: it goes with
            // the dialog's network time.
            EndNetworkTime(test->dialog_);
            return;
        }
        RefreshNetworkTime(test->dialog_);
    }

    static inline NtpPaceTest* ticking_ = nullptr;
    std::function<bool(int)> look_;
    int tick_ = 0;
    bool done_ = false;
};

// 对时 pressed 20 times, two seconds apart: the server sees a request at the first press and
// then one each time the floor has passed since the last one ended; every press sets the
// clock (Wine refuses each setting here, an hour off, and says by how much), between the
// requests from the last reply advanced by the time gone since.
TEST_F(NtpPaceTest, SyncsPressedOftenAskOnceInTheFloor)
{
    CountingServer server({Good(kHourMs)});
    BoxWatcher boxes(20);
    std::vector<LONGLONG> expected;
    ULONGLONG sinceRequestMs = 0;
    size_t requests = 0;
    for (int press = 1; press <= 20; ++press) {
        SyncClock(dialog_);
        if (server.Requests() != requests) {
            requests = server.Requests();
            sinceRequestMs = 0;
        }
        expected.push_back(kHourMs + static_cast<LONGLONG>(sinceRequestMs));
        ASSERT_TRUE(boxes.WaitSeen(press, 10000)) << "press " << press << " went unanswered";
        ASSERT_TRUE(boxes.WaitAllClosed(10000));
        StepElapsedClock(2000);
        sinceRequestMs += 2000;
    }
    // At the first press, then at the first press past each floor (the presses themselves
    // take a while, on the elapsed clock too).
    std::vector<ULONGLONG> arrivals = server.Arrivals();
    ASSERT_GE(arrivals.size(), 2u);
    EXPECT_LE(arrivals.size(), 1 + (ElapsedTicks() / ELAPSED_TICKS_PER_MS - arrivals[0]) / kFloorMs);
    EXPECT_GE(ShortestGap(arrivals), kFloorMs);
    std::vector<long> refused = log_.RefusedClockSettings();
    ASSERT_EQ(refused.size(), expected.size()) << "a press did not set the clock";
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_NEAR(refused[i], expected[i], 1000) << "press " << i + 1;
    for (const SeenBox& box : boxes.Seen())
        EXPECT_EQ(box.text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
}

// The clock is set to the millisecond: a server an hour and a quarter (or three quarters)
// of a second ahead brings a setting that far ahead of Wine's clock, give or take the
// round trip. Either alone could pass with the milliseconds dropped, where this machine's
// clock lies late enough in its second.
class MillisecondTest : public NtpPaceTest, public testing::WithParamInterface<LONGLONG> {};

TEST_P(MillisecondTest, ASyncSetsTheClockToTheMillisecond)
{
    CountingServer server({Good(kHourMs + GetParam())});
    BoxWatcher boxes;
    SyncClock(dialog_);
    ASSERT_TRUE(boxes.WaitSeen(1, 10000));
    std::vector<long> refused = log_.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NEAR(refused[0], kHourMs + GetParam(), 150);
}

INSTANTIATE_TEST_SUITE_P(Ahead, MillisecondTest, testing::Values(250, 750));

// The refresh between requests shows the last reply advanced by the time gone since on
// the elapsed clock: half a minute on, the server's second then, with no request.
TEST_F(NtpPaceTest, TheRefreshBetweenRequestsShowsTheTimeGoneOn)
{
    CountingServer server({Good(kHourMs)});
    BoxWatcher boxes;
    RefreshNetworkTime(dialog_);
    ASSERT_EQ(server.Requests(), 1u);
    StepElapsedClock(30000);
    const uint32_t before = NowAsServerCount() + 3600 + 30;
    RefreshNetworkTime(dialog_);
    const uint32_t after = NowAsServerCount() + 3600 + 30;
    EXPECT_EQ(server.Requests(), 1u) << "a request within the poll";
    const std::string field = Field();
    EXPECT_TRUE(field == LineFor(before) || field == LineFor(after)) << field << ", not " << LineFor(before);
    EXPECT_TRUE(boxes.Seen().empty());
}

// 52 minutes of refreshes while the server answers: a request at the first, then once the
// poll has passed, the poll doubled by each answer, 64, 128, 256, 512 and 1,024 s, and no
// further; the field shows the server's time at every tick, the longest poll's included.
TEST_F(NtpPaceTest, ThePollGrowsWhileTheServerAnswers)
{
    CountingServer server({Good(kHourMs)});
    BoxWatcher boxes;
    const int ticks = 310;
    const int changes = TicksWithANewTime(ticks);
    std::vector<ULONGLONG> arrivals = server.Arrivals();
    // At 10, 80, 210, 470, 990, 2020 and 3050 s: the first tick after each poll.
    const ULONGLONG polls[] = {kPollMs, 2 * kPollMs, 4 * kPollMs, 8 * kPollMs, 16 * kPollMs, 16 * kPollMs};
    ASSERT_EQ(arrivals.size(), std::size(polls) + 1);
    for (size_t i = 0; i < std::size(polls); ++i) {
        const ULONGLONG gap = arrivals[i + 1] - arrivals[i];
        EXPECT_GE(gap, polls[i]) << "after answer " << i + 1;
        EXPECT_LT(gap, polls[i] + kTickMs) << "after answer " << i + 1;
    }
    EXPECT_EQ(changes, ticks) << "a tick showed no new time";
    EXPECT_TRUE(boxes.Seen().empty());
}

// No answer from the start: the refresh asks after the floor, then after twice, four and
// eight times the floor. One box in all, up all along.
TEST_F(NtpPaceTest, TheRefreshBacksOffWhileNoAnswerComes)
{
    CountingServer server({});
    BoxWatcher boxes(600000);
    int upAtEnd = 0;
    RunRefreshTicks([&](int tick) {
        upAtEnd = static_cast<int>(BoxWindowsOfThisThread().size());
        return tick <= 32;
    });
    std::vector<ULONGLONG> arrivals = server.Arrivals();
    // At 10 s; 16 s after its end, at 30 s; 32 s after, at 70; 64 s after, at 140; 128 s
    // after, at 270; the ticks went on to 320 s.
    ASSERT_EQ(arrivals.size(), 5u);
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], (kFloorMs << (i - 1)) + 3000) << "request " << i + 1;
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(upAtEnd, 1) << "the box did not stay up";
    EXPECT_EQ(Field(), kSentinel);
}

// A good reply, then silence, then answers again. The box comes with the first request
// that gets no answer and stays up, over more than a minute of silence, with the field
// showing what it showed before; the first request answered again closes it. With one
// lost request the box is up for about the floor.
struct OutageCase {
    const char* name;
    int silentTicks;       // ticks from the second on during which the server is silent
    int upAtLeastTicks;    // ticks at which the box must be seen up, one after another
};

void PrintTo(const OutageCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutageTest : public NtpPaceTest, public testing::WithParamInterface<OutageCase> {};

TEST_P(OutageTest, KeepsTheBoxUpUntilAnAnswer)
{
    const OutageCase& c = GetParam();
    CountingServer server({Good(kHourMs)});
    RefreshNetworkTime(dialog_);  // the good reply, at tick 0
    ASSERT_EQ(server.Requests(), 1u);
    server.SetSilent(true);
    std::string shownAtFailure;
    int upTicks = 0;
    bool boxWent = false;
    std::set<HWND> shown;  // every box that was up at a tick
    RunRefreshTicks([&](int tick) {
        const std::vector<HWND> open = BoxWindowsOfThisThread();
        const bool up = open.size() == 1;
        if (up) {
            EXPECT_EQ(WindowText(GetDlgItem(open[0], 0xFFFF)), ErrorText(WSAETIMEDOUT)) << "at tick " << tick;
            shown.insert(open[0]);
        }
        if (tick == c.silentTicks + 1)
            server.SetSilent(false);
        if (up) {
            if (shownAtFailure.empty())
                shownAtFailure = Field();
            EXPECT_EQ(Field(), shownAtFailure) << "the field changed during the outage, at tick " << tick;
            ++upTicks;
        } else if (upTicks > 0) {
            boxWent = true;
        }
        return !boxWent && tick < 200;
    });
    EXPECT_GE(upTicks, c.upAtLeastTicks) << "the box was up for " << upTicks << " ticks";
    EXPECT_TRUE(boxWent) << "the answer did not close the box";
    EXPECT_EQ(shown.size(), 1u) << "a second box";
    EXPECT_NE(Field(), shownAtFailure) << "the field did not show the time again";
    std::vector<ULONGLONG> arrivals = server.Arrivals();
    ASSERT_GE(arrivals.size(), 3u);
    EXPECT_GE(arrivals[1] - arrivals[0], kPollMs);
}

const OutageCase kOutages[] = {
    // Silent from 10 s to 160 s: the poll's request at 70 s fails, then those at 90 s and
    // 130 s; the one at 200 s is answered. Up from 80 s to 200 s: 13 ticks, two minutes.
    {"OverAMinute", 15, 12},
    // One lost request, at 70 s: the next at 90 s is answered.
    {"OneLostRequest", 7, 1},
};

INSTANTIATE_TEST_SUITE_P(Silences, OutageTest, testing::ValuesIn(kOutages),
                         [](const testing::TestParamInfo<OutageCase>& info) { return info.param.name; });

// The floor counts from the end of a request, not from its start: a request that took
// the whole bound, and 对时 13.5 s after its end (16.5 s after its start), asks nothing;
// 16 s after its end it asks.
TEST_F(NtpPaceTest, TheFloorCountsFromTheRequestsEnd)
{
    CountingServer server({});
    BoxWatcher boxes;
    SyncClock(dialog_);  // waits out the bound
    ASSERT_TRUE(boxes.WaitSeen(1, 10000));
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    ASSERT_EQ(server.Requests(), 1u);
    StepElapsedClock(13500);
    SyncClock(dialog_);
    ASSERT_TRUE(boxes.WaitSeen(2, 10000));
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    EXPECT_EQ(server.Requests(), 1u) << "a request 13.5 s after the last one ended";
    StepElapsedClock(2600);
    SyncClock(dialog_);
    EXPECT_EQ(server.Requests(), 2u) << "no request once the floor had passed";
    ASSERT_TRUE(boxes.WaitSeen(3, 10000));
    for (const SeenBox& box : boxes.Seen())
        EXPECT_EQ(box.text, ErrorText(WSAETIMEDOUT));
    EXPECT_EQ(Field(), kSentinel);
    EXPECT_TRUE(log_.RefusedClockSettings().empty());
}

// Once a request has failed, 对时 within the floor gets its failure's box, never the
// clock set from an older reply.
TEST_F(NtpPaceTest, ASyncAfterAFailureGetsTheFailure)
{
    CountingServer server({Good(kHourMs)});
    BoxWatcher boxes;
    SyncClock(dialog_);
    StepElapsedClock(kFloorMs + 500);
    server.SetSilent(true);
    SyncClock(dialog_);  // asks, and times out
    SyncClock(dialog_);  // within the floor
    ASSERT_TRUE(boxes.WaitSeen(3, 10000));
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    std::vector<SeenBox> seen = boxes.Seen();
    EXPECT_EQ(seen[0].text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
    EXPECT_EQ(seen[1].text, ErrorText(WSAETIMEDOUT));
    EXPECT_EQ(seen[2].text, ErrorText(WSAETIMEDOUT)) << "the clock was set from the reply before the failure";
    EXPECT_EQ(server.Requests(), 2u);
    EXPECT_EQ(log_.RefusedClockSettings().size(), 1u);
}

// What a server that gives no time brings: its own box, the clock untouched, the field as
// it was; and when the next request may go. RATE doubles the floor, DENY and RSTR end the
// requests for good; a server that has no time (LI 3, stratum 16, an unknown kiss, a clock
// far from its reference) or a reply without one is asked again after the floor.
struct KissCase {
    const char* name;
    NtpReplyFields fields;
    const char* text;
    bool asksAfterTheFloor;  // after 16 s
    bool asksAfterTwice;     // after 32 s
};

const char kUnsynchronized[] = "时间服务器自己的时钟尚未同步，没有可以给出的时间，本机时间没有更改。\n请稍后再对时。";
const char kRate[] = "时间服务器要求本程序减少询问的次数，本程序已放慢询问。\n请稍后再对时。";
const char kDenied[] = "时间服务器拒绝为本机提供时间，本程序在重新启动之前不再向它询问。\n请稍后重新启动本程序再对时。";
const char kNoTime[] = "时间服务器没有返回时间。";

const KissCase kKisses[] = {
    {"Rate", {.stratum = 0, .referenceId = "RATE"}, kRate, false, true},
    {"Deny", {.stratum = 0, .referenceId = "DENY"}, kDenied, false, false},
    {"Restricted", {.stratum = 0, .referenceId = "RSTR"}, kDenied, false, false},
    {"AnUnknownKiss", {.stratum = 0, .referenceId = "XYZW"}, kUnsynchronized, true, true},
    {"LeapIndicator3", {.leap = 3, .stratum = 2}, kUnsynchronized, true, true},
    {"Stratum16", {.stratum = 16}, kUnsynchronized, true, true},
    {"RootDispersion20Seconds", {.rootDispersionMs = 20000}, kUnsynchronized, true, true},
    {"ReceiveZero", {.receiveZero = true}, kNoTime, true, true},
    {"DelayBelowZero", {.transmitShiftMs = 1000}, kNoTime, true, true},
};

void PrintTo(const KissCase& c, std::ostream* os)
{
    *os << c.name;
}

class KissTest : public NtpPaceTest, public testing::WithParamInterface<KissCase> {};

TEST_P(KissTest, HasItsBoxAndItsPace)
{
    const KissCase& c = GetParam();
    CountingServer server({{0, FROM_SERVER, c.fields, kHourMs}});
    BoxWatcher boxes;
    SyncClock(dialog_);
    ASSERT_EQ(server.Requests(), 1u);
    StepElapsedClock(kFloorMs + 500);
    SyncClock(dialog_);
    EXPECT_EQ(server.Requests(), c.asksAfterTheFloor ? 2u : 1u) << "after the floor";
    if (c.asksAfterTwice && !c.asksAfterTheFloor) {
        StepElapsedClock(kFloorMs);
        SyncClock(dialog_);
        EXPECT_EQ(server.Requests(), 2u) << "after twice the floor";
    }
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_GE(seen.size(), 2u);
    for (const SeenBox& box : seen)
        EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(Field(), kSentinel) << "the field showed a time the server did not give";
    EXPECT_TRUE(log_.RefusedClockSettings().empty()) << "the clock was set";
}

INSTANTIATE_TEST_SUITE_P(Replies, KissTest, testing::ValuesIn(kKisses),
                         [](const testing::TestParamInfo<KissCase>& info) { return info.param.name; });

// The server's RATE, with the window left alone: every interval of the refresh doubles,
// the 64 s poll's too (one answer grows it no further, and a RATE leaves it so), and the
// last reply goes on standing in between, so the field shows the time at every tick and
// no box comes. Requests at 10 s (a time), 80 s (RATE), then 128 s after that (RATE
// again), then 256 s after that.
TEST_F(NtpPaceTest, RateWidensEveryIntervalOfTheRefresh)
{
    CountingServer server(CountingServer::EACH_REQUEST, {kTime, kRateKiss});
    BoxWatcher boxes;
    const int changes = TicksWithANewTime(60);
    std::vector<ULONGLONG> arrivals = server.Arrivals();
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_GE(arrivals[1] - arrivals[0], kPollMs);
    EXPECT_GE(arrivals[2] - arrivals[1], 2 * kPollMs) << "the poll after one RATE";
    EXPECT_GE(arrivals[3] - arrivals[2], 4 * kPollMs) << "the poll after two";
    EXPECT_EQ(changes, 60) << "a tick showed no new time";
    EXPECT_TRUE(boxes.Seen().empty());
}

// A RATE in the midst of a back-off widens it further: four requests without an answer
// (at 10, 30, 70 and 140 s) had it at 128 s, the fifth (at 280 s) gets RATE, and the next
// comes 256 s after that. The outage's box stays up all along, and no time is shown.
TEST_F(NtpPaceTest, RateKeepsTheBackOffGoing)
{
    CountingServer server(CountingServer::EACH_REQUEST, {kSilence, kSilence, kSilence, kSilence, kRateKiss});
    BoxWatcher boxes(600000);
    int upAtEnd = 0;
    RunRefreshTicks([&](int tick) {
        upAtEnd = static_cast<int>(BoxWindowsOfThisThread().size());
        return tick <= 60;
    });
    std::vector<ULONGLONG> arrivals = server.Arrivals();
    ASSERT_EQ(arrivals.size(), 6u);
    EXPECT_GE(arrivals[4] - arrivals[3], 8 * kFloorMs + 3000);
    EXPECT_GE(arrivals[5] - arrivals[4], 16 * kFloorMs) << "the RATE did not widen the back-off";
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(upAtEnd, 1) << "the box did not stay up";
    EXPECT_EQ(Field(), kSentinel);
}

// 对时 in turn against a server that answers as told, the elapsed clock moved on (or back)
// between the presses: which presses ask, what each is answered with (a box's text; the
// clock set, an hour ahead, is told by Wine's refusal and its box), and how often the
// clock is set in all.
struct PressCase {
    const char* name;
    std::vector<std::vector<NtpScriptStep>> replies;  // to the requests in turn
    std::vector<LONG> stepsMs;                        // before each press after the first
                                                      // (below 0: the clock steps back)
    std::vector<const char*> boxes;                   // each press's box, in turn
    size_t requests;
    size_t settings;
    std::vector<LONG> leastGoneMs = {};               // where given, the least time gone
                                                      // since the reply, on the pace's
                                                      // count, at each setting
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kClockRefused[] = "";  // the refused clock's box, which the test spells out
const char kTimedOut[] = "timed out";  // the time-out's box, likewise

std::vector<PressCase> PressCases()
{
    const LONG past = kFloorMs + 500;
    return {
        // A RATE answers a press as a press between requests would be: from the last reply,
        // run on; and the next press, within the widened interval, is answered so too.
        {"ARateIsAnsweredFromTheLastReply", {kTime, kRateKiss}, {past, 2000}, {kClockRefused, kClockRefused,
                                                                                kClockRefused}, 2, 3},
        // With no reply to stand in, the RATE's box, press after press.
        {"ARateWithNoReplyGetsItsBox", {kRateKiss}, {2000, 2 * kFloorMs}, {kRate, kRate, kRate}, 2, 0},
        // Once a request has failed, a RATE leaves the outage standing: no older reply
        // answers, whatever the RATE says of the server.
        {"ARateInAnOutageLeavesNoOlderReply", {kTime, kSilence, kRateKiss}, {past, past, 2000},
         {kClockRefused, kTimedOut, kRate, kRate}, 3, 1},
        // DENY ends the association: its box, and no earlier reply stands in.
        {"DenyLeavesNoOlderReply", {kTime, kDenyKiss}, {past, 2000, 100000}, {kClockRefused, kDenied, kDenied, kDenied},
         2, 1},
        // A press 8 s after the request, then the elapsed clock stepped back to 32 s before
        // the request's end: the press then asks nothing, and sets the clock from the reply
        // as of the latest reading, 8 s on; one 50 s on, 18 s past the request's end by the
        // steps alone, asks again.
        {"ASteppedBackClockLetsNoRequestInsideTheFloor", {kTime}, {8000, -40000, 50000},
         {kClockRefused, kClockRefused, kClockRefused, kClockRefused}, 2, 4, {0, 8000, 8000, 0}},
    };
}

class PressTest : public NtpPaceTest, public testing::WithParamInterface<PressCase> {};

TEST_P(PressTest, EachPressIsAnsweredAsThePaceHasIt)
{
    const PressCase& c = GetParam();
    CountingServer server(CountingServer::EACH_REQUEST, c.replies);
    BoxWatcher boxes;
    // The real time gone, at each press, since the press whose request got the last reply.
    std::vector<LONGLONG> realSinceReplyMs;
    ULONGLONG replyPressedAt = GetTickCount64();
    for (size_t press = 0; press < c.boxes.size(); ++press) {
        const LONG step = press > 0 ? c.stepsMs[press - 1] : 0;
        if (step >= 0)
            StepElapsedClock(step);
        else
            StepElapsedClockBack(-step);
        const size_t requestsBefore = server.Requests();
        const ULONGLONG pressedAt = GetTickCount64();
        SyncClock(dialog_);
        if (server.Requests() != requestsBefore)
            replyPressedAt = pressedAt;
        realSinceReplyMs.push_back(static_cast<LONGLONG>(pressedAt - replyPressedAt));
        ASSERT_TRUE(boxes.WaitSeen(press + 1, 10000)) << "press " << press + 1 << " went unanswered";
        ASSERT_TRUE(boxes.WaitAllClosed(10000));
    }
    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), c.boxes.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        std::string expect = c.boxes[i];
        if (c.boxes[i] == kClockRefused)
            expect = ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin;
        else if (c.boxes[i] == kTimedOut)
            expect = ErrorText(WSAETIMEDOUT);
        EXPECT_EQ(seen[i].text, expect) << "press " << i + 1;
    }
    EXPECT_EQ(server.Requests(), c.requests);
    std::vector<long> refused = log_.RefusedClockSettings();
    EXPECT_EQ(refused.size(), c.settings) << "clock settings";
    for (long ms : refused)
        EXPECT_NEAR(ms, kHourMs, 3 * kPollMs) << "a setting that no reply gave";
    // Each setting is the reply run on by the pace's time gone, against Wine's clock, which
    // has run on by the real time gone: past the server's hour by the one less the other.
    // The pace's time gone is the steps' part at least, and that and the real time at most
    // (a second either way for the time between a press and its setting).
    if (!c.leastGoneMs.empty() && refused.size() == c.leastGoneMs.size()) {
        for (size_t i = 0; i < refused.size(); ++i) {
            const LONGLONG gone = refused[i] - kHourMs + realSinceReplyMs[i];
            EXPECT_GE(gone, c.leastGoneMs[i] - 1000) << "the setting of press " << i + 1;
            EXPECT_LE(gone, c.leastGoneMs[i] + realSinceReplyMs[i] + 1000) << "the setting of press " << i + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, PressTest, testing::ValuesIn(PressCases()),
                         [](const testing::TestParamInfo<PressCase>& info) { return info.param.name; });

// A RATE's box, with no reply to stand in, stays up until a request gets the time again,
// as an outage's does: the refresh's ticks between requests leave it be. Requests at
// 10 s (RATE), 140 s (RATE) and 400 s (a time), which closes it.
TEST_F(NtpPaceTest, ARatesBoxStaysUntilARequestGetsTheTime)
{
    CountingServer server(CountingServer::EACH_REQUEST, {kRateKiss, kRateKiss, kTime});
    BoxWatcher boxes(600000);
    int upTicks = 0;
    bool went = false;
    RunRefreshTicks([&](int tick) {
        const std::vector<HWND> open = BoxWindowsOfThisThread();
        if (open.size() == 1) {
            EXPECT_EQ(WindowText(GetDlgItem(open[0], 0xFFFF)), kRate) << "at tick " << tick;
            ++upTicks;
        } else if (upTicks > 0) {
            went = true;
        }
        return !went && tick < 60;
    });
    EXPECT_TRUE(went) << "the time did not close the box";
    EXPECT_EQ(server.Requests(), 3u);
    EXPECT_GE(upTicks, 38) << "the box went before the time came";
    EXPECT_EQ(boxes.Seen().size(), 1u) << "a second box";
    EXPECT_NE(Field(), kSentinel) << "the field did not show the time";
}

// 对时 where another instance is to ask in this one's place (a limited token): only where
// this one's pace lets a request go now; otherwise the answer a press here would get
// (the refusal, the failure that stands), or, where a reply would stand in here, how
// long until the server may be asked. Asking this never sends a request itself.
struct ElsewhereStep {
    enum { REFRESH, STEP, PRESS } kind;
    DWORD ms = 0;            // STEP: how far the elapsed clock moves
    bool mayGo = false;      // PRESS: whether the other instance may ask now...
    const char* box = "";    // ...or the box that answers instead
};

struct ElsewhereCase {
    const char* name;
    std::vector<std::vector<NtpScriptStep>> replies;
    std::vector<ElsewhereStep> steps;
    size_t requests;
};

void PrintTo(const ElsewhereCase& c, std::ostream* os)
{
    *os << c.name;
}

ElsewhereStep Refresh() { return {ElsewhereStep::REFRESH}; }
ElsewhereStep Step(DWORD ms) { return {ElsewhereStep::STEP, ms}; }
ElsewhereStep MayGo() { return {ElsewhereStep::PRESS, 0, true}; }
ElsewhereStep Answered(const char* box) { return {ElsewhereStep::PRESS, 0, false, box}; }

const char kWait10[] = "为了不过于频繁地询问时间服务器，请在 10 秒后再对时。";
const char kWait12[] = "为了不过于频繁地询问时间服务器，请在 12 秒后再对时。";

std::vector<ElsewhereCase> ElsewhereCases()
{
    return {
        {"NothingAskedYet", {kTime}, {MayGo()}, 0},
        {"WithinTheFloorItSaysHowLong", {kTime}, {Refresh(), Step(6000), Answered(kWait10), Step(10000), MayGo()}, 1},
        {"AfterRateTheWidenedInterval",
         {kTime, kRateKiss}, {Refresh(), Step(kPollMs), Refresh(), Step(20000), Answered(kWait12), Step(12000), MayGo()}, 2},
        {"AfterDenyTheRefusal", {kDenyKiss}, {Refresh(), Step(100000), Answered(kDenied), Step(2000000), Answered(kDenied)},
         1},
        {"InAnOutageTheFailure",
         {kTime, kSilence}, {Refresh(), Step(kPollMs), Refresh(), Step(5000), Answered(kTimedOut), Step(12000), MayGo()},
         2},
    };
}

class ElsewhereTest : public testing::TestWithParam<ElsewhereCase> {};

TEST_P(ElsewhereTest, GoesOnlyWhereTheServerMayBeAsked)
{
    const ElsewhereCase& c = GetParam();
    CountingServer server(CountingServer::EACH_REQUEST, c.replies);
    int restarts = 0;
    HWND dialog = CreateMainDialogThatSyncsElsewhere(&restarts);
    ASSERT_NE(dialog, nullptr);
    ScopedDialog ends(dialog);
    StartNetworkTime(dialog);
    BoxWatcher boxes;
    int expectRestarts = 0;
    size_t expectBoxes = 0;
    for (const ElsewhereStep& step : c.steps) {
        switch (step.kind) {
        case ElsewhereStep::REFRESH:
            RefreshNetworkTime(dialog);
            ASSERT_TRUE(boxes.WaitAllClosed(10000));
            expectBoxes = boxes.Seen().size();
            break;
        case ElsewhereStep::STEP:
            StepElapsedClock(step.ms);
            break;
        case ElsewhereStep::PRESS:
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SYNC, BN_CLICKED), 0);
            if (step.mayGo) {
                ++expectRestarts;
            } else {
                ++expectBoxes;
                ASSERT_TRUE(boxes.WaitSeen(expectBoxes, 10000)) << "a press went unanswered";
                ASSERT_TRUE(boxes.WaitAllClosed(10000));
                const std::string expect = step.box == kTimedOut ? ErrorText(WSAETIMEDOUT) : step.box;
                EXPECT_EQ(boxes.Seen().back().text, expect);
            }
            EXPECT_EQ(restarts, expectRestarts);
            break;
        }
    }
    EXPECT_EQ(boxes.Seen().size(), expectBoxes);
    EXPECT_EQ(server.Requests(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Presses, ElsewhereTest, testing::ValuesIn(ElsewhereCases()),
                         [](const testing::TestParamInfo<ElsewhereCase>& info) { return info.param.name; });

}  // namespace
