// tiqora-ntp.exe's network time on a real dialog, against the tests' own NTP server, with
// an elapsed clock that the tests move on: how often the server is asked, what answers
// between requests and through an outage, and what each reply without a time brings.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "box_watcher.h"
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
// While the server answers, the refresh asks once in this long at most.
const DWORD kPollMs = 64000;
// The refresh's period in the program.
const DWORD kTickMs = 10000;

// A server that answers each request as told (or not at all while silent), and notes on
// the elapsed clock when each came.
class CountingServer {
public:
    explicit CountingServer(std::vector<NtpScriptStep> steps)
        : server_([this, script = NtpScript(std::move(steps))](const std::string& request, ULONGLONG received,
                                                              const FakeNtpServer::Send& send) {
              {
                  std::lock_guard<std::mutex> lock(mutex_);
                  arrivals_.push_back(ElapsedTicks() / ELAPSED_TICKS_PER_MS);
              }
              if (!silent_)
                  script(request, received, send);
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
        SetTimer(dialog_, kTimerId, 20, TickProc);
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

    HWND dialog_ = nullptr;
    WineLog log_;

private:
    static const UINT_PTR kTimerId = 77;
    static void CALLBACK TickProc(HWND, UINT, UINT_PTR, DWORD)
    {
        NtpPaceTest* test = ticking_;
        if (test->done_)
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

// Ten minutes of refreshes while the server answers: a request at the first, then once
// the poll has passed, and the field shows the server's time at every tick.
TEST_F(NtpPaceTest, TheRefreshAsksOnceInThePollWhileTheServerAnswers)
{
    CountingServer server({Good(kHourMs)});
    BoxWatcher boxes;
    std::string shown = Field();
    int changes = 0;
    RunRefreshTicks([&](int tick) {
        if (Field() != shown) {
            shown = Field();
            ++changes;
        }
        return tick <= 60;
    });
    std::vector<ULONGLONG> arrivals = server.Arrivals();
    // At 0, 70, 140, ... 560 s: the first tick after each poll.
    EXPECT_EQ(arrivals.size(), 9u);
    EXPECT_GE(ShortestGap(arrivals), kPollMs);
    EXPECT_EQ(changes, 60) << "a tick showed no new time";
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

}  // namespace
