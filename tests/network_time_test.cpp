// The network time operation on a real dialog, against the tests' own time server:
// what the field shows, when the clock is set, and which error boxes appear.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "box_watcher.h"
#include "clock_line.h"
#include "expected_time.h"
#include "fake_time_server.h"
#include "network_time.h"
#include "plain_dialog.h"
#include "resource.h"
#include "tiqora_release.h"
#include "utf8_text.h"
#include "wine_log.h"

namespace {

const char kSentinel[] = "unchanged";
const char kNoTime[] = "时间服务器没有返回时间。";
const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";
const char kBeforeRelease[] = "时间服务器给出的时间早于本程序的发布日期，本机时间没有更改。";
const char kDefaultCaption[] = "错误";  // the platform's title for a box given none

class NetworkTimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        dialog_ = CreatePlainMainDialog();
        ASSERT_NE(dialog_, nullptr);
        SetDlgItemTextA(dialog_, IDC_NET_TIME, kSentinel);
    }
    void TearDown() override { DestroyWindow(dialog_); }

    std::string Field() const
    {
        return WindowText(GetDlgItem(dialog_, IDC_NET_TIME));
    }

    HWND dialog_ = nullptr;
    WineLog log_;
};

TEST_F(NetworkTimeTest, RefreshShowsServerTimeAndLeavesTheClock)
{
    FakeTimeServer server(Answer([] { return 3460733206u; }));
    BoxWatcher boxes;
    RefreshNetworkTime(dialog_);
    EXPECT_EQ(Field(), "2009年09月01日   星期2   02:46:46");
    EXPECT_TRUE(log_.RefusedClockSettings().empty());
    EXPECT_TRUE(boxes.Seen().empty());
}

// Wine refuses any clock setting more than half a second off, and says by how much:
// that difference shows what the program asked for. Each sync is a query of its own:
// one connection, and the field and the clock follow that connection's reply.
TEST_F(NetworkTimeTest, EachSyncSetsTheClockFromAQueryOfItsOwn)
{
    std::atomic<long> offset{3600};  // the server is an hour ahead, then two
    FakeTimeServer server(Answer([&] { return NowAsServerCount() + offset; }));
    BoxWatcher boxes;
    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE("sync " + std::to_string(sync));
        offset = 3600L * sync;
        uint32_t before = NowAsServerCount();
        SyncClock(dialog_);
        uint32_t after = NowAsServerCount();
        EXPECT_EQ(server.Accepted(), sync) << "not one connection for each sync";
        ASSERT_TRUE(boxes.WaitSeen(sync, 10000));
        ASSERT_TRUE(boxes.WaitAllClosed(10000));

        std::vector<long> refused = log_.RefusedClockSettings();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NEAR(refused[0], offset * 1000, 1500);

        std::string field = Field();
        EXPECT_TRUE(field == LineFor(before + offset) || field == LineFor(after + offset)) << field;
        EXPECT_EQ(boxes.Seen().back().text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
    }
}

// The server's count is taken on trust, but a sync never sets the clock to a time before
// the program's release: 0 is 1900, and a 32-bit count wraps to 1900 in 2036. The field
// still shows what the server sent; the refresh sets nothing, so it says nothing of it.
struct CountCase {
    const char* name;
    uint32_t (*count)();
    bool setsClock;
};

const CountCase kCounts[] = {
    {"Zero", [] { return 0u; }, false},
    {"In2009", [] { return 3460733206u; }, false},
    {"TheLastSecondBeforeTheReleaseDay", [] { return RELEASE_DAY_COUNT - 1; }, false},
    {"TheStartOfTheReleaseDay", [] { return static_cast<uint32_t>(RELEASE_DAY_COUNT); }, true},
    {"AnHourFromNow", [] { return NowAsServerCount() + 3600; }, true},
};

class CountTest : public NetworkTimeTest, public testing::WithParamInterface<CountCase> {};

TEST_P(CountTest, SyncSetsTheClockOnlyFromTheReleaseDayOn)
{
    const CountCase& c = GetParam();
    const uint32_t count = c.count();
    FakeTimeServer server(Answer([&] { return count; }));
    BoxWatcher boxes;
    RefreshNetworkTime(dialog_);
    EXPECT_EQ(Field(), LineFor(count));
    EXPECT_TRUE(boxes.WaitAllClosed(5000));
    EXPECT_TRUE(boxes.Seen().empty()) << "the refresh told of a clock it does not set";

    SetDlgItemTextA(dialog_, IDC_NET_TIME, kSentinel);
    SyncClock(dialog_);
    EXPECT_EQ(Field(), LineFor(count));
    ASSERT_TRUE(boxes.WaitSeen(1, 10000));
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    std::vector<long> refused = log_.RefusedClockSettings();
    // Wine refuses every setting here, with the difference the program asked for.
    EXPECT_EQ(refused.size(), c.setsClock ? 1u : 0u);
    EXPECT_EQ(boxes.Seen().back().text,
              c.setsClock ? ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin : std::string(kBeforeRelease));
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Counts, CountTest, testing::ValuesIn(kCounts),
                         [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// The day the build compiled in: a day's start, no earlier than the project and no later
// than today.
TEST(ReleaseDay, IsADayOfThisProjectsLife)
{
    const uint32_t kProjectStart = 3976214400u;  // 2026-01-01 00:00:00 UTC
    EXPECT_EQ(RELEASE_DAY_COUNT % 86400, 0u);
    EXPECT_GE(RELEASE_DAY_COUNT, kProjectStart);
    EXPECT_LE(RELEASE_DAY_COUNT, NowAsServerCount());
}

// The clock line of a count of 0, written out: the conversion stays as it is.
TEST_F(NetworkTimeTest, ACountOfZeroShowsAsNineteenHundred)
{
    FakeTimeServer server(Answer([] { return 0u; }));
    RefreshNetworkTime(dialog_);
    EXPECT_EQ(Field(), "1900年01月01日   星期1   08:00:00");
}

struct FailureCase {
    const char* name;
    bool listening;
    FakeTimeServer::Handler handler;
    std::string (*text)();
};

std::vector<FailureCase> Failures()
{
    return {
        {"Refused", false, nullptr, [] { return ErrorText(WSAECONNREFUSED); }},
        {"ClosedWithoutReply", true, Script({}, END_CLOSE), [] { return std::string(kNoTime); }},
        {"ClosedAfterThreeBytes", true, Script({{0, "\xCE\x46\x99"}}, END_CLOSE), [] { return std::string(kNoTime); }},
        {"Reset", true, Script({{0, "\xCE"}, {100, ""}}, END_RESET), [] { return std::string(kNoTime); }},
        {"NeverAnswers", true, Script({}, END_HOLD), [] { return ErrorText(WSAETIMEDOUT); }},
    };
}

class FailureTest : public NetworkTimeTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, SyncReportsItAndChangesNothing)
{
    const FailureCase& c = GetParam();
    std::optional<FakeTimeServer> server;
    if (c.listening)
        server.emplace(c.handler);
    BoxWatcher boxes;
    SyncClock(dialog_);
    ASSERT_TRUE(boxes.WaitAllClosed(5000));
    EXPECT_EQ(Field(), kSentinel);
    EXPECT_TRUE(log_.RefusedClockSettings().empty()) << "a failed query set the clock";
    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, c.text());
    EXPECT_EQ(seen[0].caption, std::string(kDefaultCaption));
}

INSTANTIATE_TEST_SUITE_P(Servers, FailureTest, testing::ValuesIn(Failures()),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// During an outage the refresh reports once, then stays quiet until a query succeeds;
// a sync command's failure is reported every time.
TEST_F(NetworkTimeTest, OutageIsReportedOnceByTheRefresh)
{
    BoxWatcher boxes;
    auto boxesAfter = [&](bool setClock) {
        if (setClock)
            SyncClock(dialog_);
        else
            RefreshNetworkTime(dialog_);
        EXPECT_TRUE(boxes.WaitAllClosed(5000));
        return boxes.Seen().size();
    };
    EXPECT_EQ(boxesAfter(false), 1u);  // nobody listens
    EXPECT_EQ(boxesAfter(false), 1u);
    EXPECT_EQ(boxesAfter(false), 1u);
    EXPECT_EQ(boxesAfter(true), 2u);
    EXPECT_EQ(boxesAfter(true), 3u);
    EXPECT_EQ(boxesAfter(false), 3u);
    {
        FakeTimeServer server(Answer([] { return 3460733206u; }));
        EXPECT_EQ(boxesAfter(false), 3u);  // the server is back
    }
    EXPECT_EQ(boxesAfter(false), 4u);  // a new outage
    EXPECT_EQ(boxesAfter(false), 4u);
}

int ticks;

void CALLBACK RefreshOrSync(HWND dialog, UINT, UINT_PTR, DWORD)
{
    if (++ticks % 2 == 0)
        SyncClock(dialog);
    else
        RefreshNetworkTime(dialog);
}

// The box's own loop runs the dialog's timers, so refreshes and sync commands go on
// behind it; none of them may open a second box.
TEST_F(NetworkTimeTest, NoSecondBoxWhileOneIsOpen)
{
    BoxWatcher boxes(2500);
    ticks = 0;
    SetTimer(dialog_, 1, 200, RefreshOrSync);
    SyncClock(dialog_);  // nobody listens: a box, open 2.5 s
    KillTimer(dialog_, 1);
    ASSERT_TRUE(boxes.WaitAllClosed(5000));
    EXPECT_GE(ticks, 5) << "the timer did not run behind the box";
    EXPECT_EQ(boxes.MostOpenAtOnce(), 1);
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

// What a timer behind the open box saw and did.
struct BehindTheBox {
    void (*act)(HWND dialog);
    bool closeBox;  // then close the box, as its user would
    // Only once this watcher has read the box: a box that gives way at once could go
    // before the watcher has seen it, or while it reads it.
    const BoxWatcher* seenBy = nullptr;
    bool ran = false;
    bool dialogEnabled = false;
    size_t boxesOpen = 0;  // after the act
    bool forcedClosed = false;
};

BehindTheBox* behind;
const UINT_PTR kActTimer = 7, kSafetyTimer = 8;

// Runs once, from the box's loop, as soon as the box is on screen.
void CALLBACK ActBehindTheBox(HWND dialog, UINT, UINT_PTR, DWORD)
{
    if (OpenMessageBoxes().empty() || (behind->seenBy && behind->seenBy->Seen().empty()))
        return;
    KillTimer(dialog, kActTimer);
    behind->ran = true;
    behind->dialogEnabled = IsWindowEnabled(dialog) != FALSE;
    behind->act(dialog);
    std::vector<HWND> open = OpenMessageBoxes();
    behind->boxesOpen = open.size();
    if (behind->closeBox)
        for (HWND box : open)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// Closes what the act left open, long after it, so that a failing test ends.
void CALLBACK CloseWhatIsLeft(HWND dialog, UINT, UINT_PTR, DWORD)
{
    KillTimer(dialog, kSafetyTimer);
    for (HWND box : OpenMessageBoxes()) {
        behind->forcedClosed = true;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
}

// firstBySync: the box comes from a sync command, else from the refresh.
void RunBehindTheBox(HWND dialog, BehindTheBox* what, bool firstBySync = true)
{
    behind = what;
    SetTimer(dialog, kActTimer, 100, ActBehindTheBox);
    SetTimer(dialog, kSafetyTimer, 20000, CloseWhatIsLeft);
    // Opens the box, whose loop runs the timers.
    if (firstBySync)
        SyncClock(dialog);
    else
        RefreshNetworkTime(dialog);
    KillTimer(dialog, kActTimer);
    KillTimer(dialog, kSafetyTimer);
}

// The box has no owner: the dialog stays enabled behind it, and a sync command given
// there runs the whole operation, the clock setting included, without a second box.
TEST_F(NetworkTimeTest, ASyncBehindTheBoxRunsInFull)
{
    std::atomic<long> hoursAhead{0};  // one more with each connection
    FakeTimeServer server(Answer([&] { return NowAsServerCount() + 3600 * ++hoursAhead; }));
    BoxWatcher boxes(INFINITE);
    BehindTheBox seen = {[](HWND dialog) { SyncClock(dialog); }, true, &boxes};
    RunBehindTheBox(dialog_, &seen);  // a refused clock setting gives the box
    ASSERT_TRUE(seen.ran) << "the timer did not run behind the box";
    EXPECT_TRUE(seen.dialogEnabled) << "the box disabled the dialog";
    EXPECT_EQ(seen.boxesOpen, 1u);
    EXPECT_EQ(server.Accepted(), 2);
    std::vector<long> refused = log_.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 2u) << "the sync behind the box did not set the clock";
    EXPECT_NEAR(refused[1], 7200 * 1000, 1500);
    EXPECT_TRUE(boxes.WaitAllClosed(5000));
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.MostOpenAtOnce(), 1);
}

// Closing the dialog closes the box that is open, and nothing queries or opens a box
// after it.
TEST_F(NetworkTimeTest, TheDialogsEndClosesItsBoxAndStopsTheQueries)
{
    BoxWatcher boxes(INFINITE);
    BehindTheBox seen = {[](HWND dialog) { EndNetworkTime(dialog); }, false, &boxes};
    RunBehindTheBox(dialog_, &seen);  // nobody listens: a box
    ASSERT_TRUE(seen.ran);
    EXPECT_FALSE(seen.forcedClosed) << "the end of the dialog left its box open";
    FakeTimeServer server(Answer([] { return 3460733206u; }));
    SyncClock(dialog_);
    RefreshNetworkTime(dialog_);
    EXPECT_EQ(server.Accepted(), 0) << "a query after the end";
    EXPECT_EQ(Field(), kSentinel);
    EXPECT_TRUE(boxes.WaitAllClosed(5000));
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

// The answer to a sync is the sync's own. Behind a box that tells of something else, the
// box gives way to one with the sync's outcome, and never are two open at once; behind a
// box that says the same, that box stays, alone.
std::atomic<bool> giveTime, thenGiveTime;

struct AnswerCase {
    const char* name;
    bool firstBySync;  // the open box is a sync's, else the refresh's
    bool firstGivesTime, thenGivesTime;
    std::vector<std::string> (*texts)();  // the boxes seen, in order
};

std::string Refused() { return ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin; }

const AnswerCase kAnswers[] = {
    {"ClockRefusedBehindTheRefreshsOutage", false, false, true, [] { return std::vector<std::string>{kNoTime, Refused()}; }},
    {"OutageBehindARefusedClock", true, true, false, [] { return std::vector<std::string>{Refused(), kNoTime}; }},
    {"OutageBehindAnOutage", true, false, false, [] { return std::vector<std::string>{kNoTime}; }},
};

class AnswerTest : public NetworkTimeTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, TheSyncShowsItsOwnOutcome)
{
    const AnswerCase& c = GetParam();
    giveTime = c.firstGivesTime;
    thenGiveTime = c.thenGivesTime;
    FakeTimeServer server(AnswerWhile(giveTime, Answer([] { return NowAsServerCount() + 3600; })));
    // Boxes close 3 s after they show; the sync comes as soon as the first is up.
    BoxWatcher boxes(3000);
    BehindTheBox seen = {[](HWND dialog) {
                             giveTime = thenGiveTime.load();
                             SyncClock(dialog);
                         },
                         false, &boxes};
    RunBehindTheBox(dialog_, &seen, c.firstBySync);
    ASSERT_TRUE(seen.ran) << "the timer did not run behind the box";
    EXPECT_FALSE(seen.forcedClosed) << "a box was left open";
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    std::vector<std::string> texts;
    for (const SeenBox& box : boxes.Seen())
        texts.push_back(box.text);
    EXPECT_EQ(texts, c.texts());
    EXPECT_EQ(boxes.MostOpenAtOnce(), 1);
    EXPECT_EQ(server.Accepted(), 2);
}

INSTANTIATE_TEST_SUITE_P(Boxes, AnswerTest, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// A success settles what an open box tells of: a query that gives the time closes a box
// that says the server gave none, and a clock that is set closes one that says it was not
// set; a success that settles nothing leaves the box as it is. The success is a reply
// early in its second, which Wine lets a sync set.
enum FirstOutcome { NOBODY_LISTENS, NO_TIME, HOUR_AHEAD, COUNT_ZERO };

struct SettleCase {
    const char* name;
    FirstOutcome first;
    bool firstBySync;
    bool thenSync;  // the success is a sync's, else the refresh's
    bool closes;
};

const SettleCase kSettles[] = {
    {"RefreshAfterAnOutage", NO_TIME, false, false, true},
    {"SyncAfterAnOutage", NO_TIME, false, true, true},
    {"RefreshAfterARefusedConnection", NOBODY_LISTENS, true, false, true},
    {"SyncAfterARefusedClock", HOUR_AHEAD, true, true, true},
    {"RefreshAfterARefusedClock", HOUR_AHEAD, true, false, false},
    {"SyncAfterATimeBeforeTheRelease", COUNT_ZERO, true, true, true},
    {"RefreshAfterATimeBeforeTheRelease", COUNT_ZERO, true, false, false},
};

std::atomic<bool> succeedNow;
std::atomic<uint32_t> lastGood;
std::optional<FakeTimeServer> settleServer;
bool settleBySync;

FakeTimeServer::Handler FirstThenSuccess(FirstOutcome first)
{
    auto success = AnswerEarlyInASecond([](uint32_t count) { lastGood = count; });
    return [first, success](SOCKET client) {
        if (succeedNow)
            success(client);
        else if (first == HOUR_AHEAD)
            Answer([] { return NowAsServerCount() + 3600; })(client);
        else if (first == COUNT_ZERO)
            Answer([] { return 0u; })(client);
        // NO_TIME: closed without a reply
    };
}

class SettleTest : public NetworkTimeTest, public testing::WithParamInterface<SettleCase> {};

TEST_P(SettleTest, ASuccessClosesTheBoxWhoseFailureItSettled)
{
    const SettleCase& c = GetParam();
    succeedNow = false;
    lastGood = 0;
    settleBySync = c.thenSync;
    if (c.first != NOBODY_LISTENS)
        settleServer.emplace(FirstThenSuccess(c.first));
    BoxWatcher boxes(INFINITE);
    BehindTheBox seen = {[](HWND dialog) {
                             succeedNow = true;
                             if (!settleServer)
                                 settleServer.emplace(FirstThenSuccess(NOBODY_LISTENS));
                             if (settleBySync)
                                 SyncClock(dialog);
                             else
                                 RefreshNetworkTime(dialog);
                         },
                         true, &boxes};
    RunBehindTheBox(dialog_, &seen, c.firstBySync);
    settleServer.reset();
    ASSERT_TRUE(seen.ran) << "the timer did not run behind the box";
    EXPECT_FALSE(seen.forcedClosed);
    EXPECT_EQ(seen.boxesOpen, c.closes ? 0u : 1u) << (c.closes ? "the box outlived the success" : "the box went");
    ASSERT_NE(lastGood.load(), 0u) << "no success";
    EXPECT_EQ(Field(), LineFor(lastGood));
    EXPECT_TRUE(boxes.WaitAllClosed(5000));
    EXPECT_EQ(boxes.Seen().size(), 1u) << "the success opened a box";
    // Wine refuses only the hour; the success's setting it allows, quietly.
    EXPECT_EQ(log_.RefusedClockSettings().size(), c.first == HOUR_AHEAD ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Successes, SettleTest, testing::ValuesIn(kSettles),
                         [](const testing::TestParamInfo<SettleCase>& info) { return info.param.name; });

// The error box of this thread that has no owner, shown or not yet.
struct UnownedBoxSearch {
    HWND dialog, box;
};

BOOL CALLBACK MatchUnownedBox(HWND window, LPARAM param)
{
    UnownedBoxSearch* s = reinterpret_cast<UnownedBoxSearch*>(param);
    char cls[16] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (window != s->dialog && lstrcmpA(cls, "#32770") == 0 && !GetWindow(window, GW_OWNER)) {
        s->box = window;
        return FALSE;
    }
    return TRUE;
}

HWND ErrorBoxOfThisThread(HWND dialog)
{
    UnownedBoxSearch search = {dialog, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchUnownedBox, reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// A sync that comes while the box is being made (made, not yet shown: a command that a
// message sent to the dialog brings while the box's window is made) is answered as any
// other: here a refused clock in place of the outage the box was made for. The sync comes
// from a hook, once the box has dealt with WM_INITDIALOG, before it shows.
struct WhileMade {
    HWND dialog = nullptr;
    bool ran = false, boxShown = false;
} whileMade;

LRESULT CALLBACK SyncAsTheBoxIsMade(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG && !whileMade.ran &&
        call->hwnd == ErrorBoxOfThisThread(whileMade.dialog)) {
        whileMade.ran = true;
        whileMade.boxShown = IsWindowVisible(call->hwnd) != FALSE;
        giveTime = true;
        SyncClock(whileMade.dialog);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(NetworkTimeTest, ASyncWhileTheBoxIsBeingMadeIsAnswered)
{
    giveTime = false;
    FakeTimeServer server(AnswerWhile(giveTime, Answer([] { return NowAsServerCount() + 3600; })));
    BoxWatcher boxes(1000);
    whileMade = {dialog_};
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, SyncAsTheBoxIsMade, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    SyncClock(dialog_);
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(whileMade.ran) << "no box was made";
    ASSERT_FALSE(whileMade.boxShown) << "the box showed before it was told WM_INITDIALOG";
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    // The box made for the outage gives way before it shows its text: the user reads the
    // answer alone. (Wine shows a dialog that ends as it is made for an instant, while it
    // is taken down, with no text to read.)
    std::vector<std::string> texts;
    for (const SeenBox& box : boxes.Seen())
        if (!box.text.empty())
            texts.push_back(box.text);
    EXPECT_EQ(texts, std::vector<std::string>{ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin});
    EXPECT_EQ(boxes.MostOpenAtOnce(), 1);
    EXPECT_EQ(server.Accepted(), 2);
}

}  // namespace
