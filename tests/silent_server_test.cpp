// The real programs while a query waits on a server that is silent: the local field
// shows each second in its turn, the window answers, Tab and Enter work, the 对时 presses
// given meanwhile are answered once, a refresh whose tick falls in the wait sends nothing,
// and Alt+F4 ends the program at once with exit code 0. One table for both programs; the
// row whose server's name never resolves runs in the name test's namespaces
// (tests/ntp_names.py, its silent-lookup row), with the same watch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "box_watcher.h"
#include "expected_time.h"
#include "program_driver.h"
#include "query_result.h"
#include "resource.h"
#include "run_watch.h"
#include "silent_servers.h"
#include "utf8_text.h"
#include "wait_for.h"
#include "wine_log.h"
#include "window_watch.h"

namespace {

// The first refresh comes ten seconds after the start; room for a loaded machine.
const DWORD kFirstRequestWaitMs = 30000;
const DWORD kEventWaitMs = 15000;
// The longest any step of a row may take, its own bounded waits and all: past it, a call
// has hung inside the platform.
const DWORD kStepBoundMs = 90000;
// The refresh's period: its ticks fall this far apart from the first request on.
const DWORD kTickMs = 10000;
// How soon a close is to end the program...
const DWORD kCloseEndsWithinMs = 1000;
// ...and where the windows are X's own, with no window manager on the tests' X server,
// how long Wine waits for one to withdraw each window that is hidden (the close hides the
// dialog): the thread is held that long inside the platform, whatever the program does.
const DWORD kUnmanagedHideMs = 2000;

const char kHelpCaption[] = "帮助";

// The help boxes of the program that are on screen.
std::vector<HWND> HelpBoxes(const RunningProgram& program)
{
    std::vector<HWND> help;
    for (HWND box : OpenMessageBoxes(program.Pid()))
        if (WindowText(box) == kHelpCaption)
            help.push_back(box);
    return help;
}

// Closes the boxes that are open, as their OK does, and waits for them to go. Not while a
// watch runs: hiding a window holds the thread where the windows are X's own.
bool CloseOpenBoxes(const RunningProgram& program)
{
    for (HWND box : OpenMessageBoxes(program.Pid()))
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    return WaitFor([&] { return OpenMessageBoxes(program.Pid()).empty(); }, kEventWaitMs);
}

// The watch's verdict: every second in its turn, and an answer at every probe.
void ExpectTheWindowWentOn(const WindowWatchReport& seen, DWORD watchedMs)
{
    EXPECT_TRUE(seen.faults.empty()) << Describe(seen);
    EXPECT_LT(seen.slowestAnswerMs, WINDOW_ANSWER_LIMIT_MS) << Describe(seen);
    EXPECT_GE(seen.vouchedTicks, static_cast<int>(watchedMs / 1000) - 2) << Describe(seen);
}

struct Row {
    const char* name;
    const char* program;  // the variable that names the program under test
    std::function<std::unique_ptr<Silence>()> silence;
    // The requests that the presses during the first refresh's wait add: tiqora.exe asks at
    // every 对时; tiqora-ntp.exe answers one within 16 s of its last request from that
    // request's failure, which stands.
    int requestsOfThePresses;
    // When, from the first request, a press comes that the pace lets ask, with the next
    // refresh's tick half a second into its wait: tiqora-ntp.exe's refresh may ask again
    // 16 s after its failed request's end (at 3 s), and so may 对时; the tick comes at 20 s.
    DWORD pressAtMs;
};

const Row kRows[] = {
    {"AcceptsAndSaysNothing", "TIQORA_EXE", [] { return std::make_unique<AcceptsAndSaysNothing>(); }, 1, 9500},
    {"NeverCompletesTheConnect", "TIQORA_EXE", [] { return std::make_unique<NeverCompletesTheConnect>(); }, 1, 9500},
    {"NeverReplies", "TIQORA_NTP_EXE", [] { return std::make_unique<NeverReplies>(); }, 0, 19500},
};

// Sleeps until ms after the tick count since.
void WaitUntil(DWORD since, DWORD ms)
{
    const DWORD gone = GetTickCount() - since;
    if (gone < ms)
        Sleep(ms - gone);
}

class SilentServerTest : public testing::TestWithParam<Row> {};

TEST_P(SilentServerTest, TheWindowGoesOnWhileAQueryWaits)
{
    const Row& row = GetParam();
    const char* exe = getenv(row.program);
    if (!exe || !*exe)
        GTEST_SKIP() << row.program << " names no program: this build's does not ask the tests' server";
    std::unique_ptr<Silence> silence = row.silence();
    WineLog log;
    RunningProgram program(WindowsPath(exe));
    ASSERT_NE(program.Dialog(), nullptr);
    // Each of the test's own waits has a bound; this one is for a call that hangs inside
    // the platform, which ends the test with what the program shows then.
    RunWatch stalls(std::string("silent server ") + row.name, [&] { return program.StateReport(); },
                    [&] { TerminateProcess(program.Process(), 1); });
    stalls.Waiting("the first refresh's request", kStepBoundMs);
    const HWND dialog = program.Dialog();
    BoxWatcher boxes(INFINITE, program.Pid());
    ASSERT_TRUE(BringToFront(program, kEventWaitMs)) << "the dialog did not come to the front";
    ASSERT_EQ(program.Focus(), GetDlgItem(dialog, IDC_SYNC));

    // The first refresh's request: its query waits from here for 3 s.
    ASSERT_TRUE(WaitFor([&] { return silence->Requests() >= 1; }, kFirstRequestWaitMs)) << "no refresh came";
    const DWORD first = GetTickCount();
    auto watch = std::make_unique<WindowWatch>(program);
    // The dialog's keys, meanwhile: Tab moves the focus, and back; Enter presses 对时, the
    // default button, twice; and another program's click once.
    PressKey(VK_TAB);
    EXPECT_TRUE(WaitFor([&] { return program.Focus() == GetDlgItem(dialog, IDC_HELP_BTN); }, 1000))
        << "Tab did not move the focus while the query waited";
    PressKey(VK_TAB);
    EXPECT_TRUE(WaitFor([&] { return program.Focus() == GetDlgItem(dialog, IDC_SYNC); }, 1000));
    PressKey(VK_RETURN);
    PressKey(VK_RETURN);
    program.PostSync();
    // And the help button, as another program's click: its box's own loop would hold the
    // query's wait, so the box comes once no query waits.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_HELP_BTN, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_HELP_BTN)));
    ASSERT_LT(GetTickCount() - first, QUERY_TIMEOUT_MS) << "the keys came after the wait: too slow a machine";
    bool helpWhileAQueryWaited = false;
    EXPECT_TRUE(WaitFor([&] {
        const bool waits = silence->AQueryWaits();
        const bool shown = !HelpBoxes(program).empty();
        helpWhileAQueryWaited = shown && waits;
        return shown;
    }, kEventWaitMs)) << "the help button went unanswered";
    EXPECT_FALSE(helpWhileAQueryWaited) << "the help box opened while a query waited";

    stalls.Waiting("the answers of the presses during the wait", kStepBoundMs);
    // The presses are answered once, after the wait: a query of their own, or what the
    // pace answers, in a box that tells of the time-out (the refresh's, and the press's in
    // its place or raised: never two at once).
    WaitUntil(first, 2 * QUERY_TIMEOUT_MS + 1500);
    EXPECT_EQ(silence->Requests(), 1 + row.requestsOfThePresses) << "three presses during the wait";
    EXPECT_TRUE(boxes.WaitSeen(1, kEventWaitMs));
    ExpectTheWindowWentOn(watch->Stop(), GetTickCount() - first);
    for (const SeenBox& box : boxes.Seen()) {
        if (box.caption != kHelpCaption) {
            EXPECT_EQ(box.text, ErrorText(WSAETIMEDOUT));
        }
    }
    EXPECT_LE(boxes.MostOpenAtOnce(), 2) << "more than one error box, and the help box";
    ASSERT_TRUE(CloseOpenBoxes(program));

    // A press whose wait takes in the next refresh's tick: the tick sends nothing.
    stalls.Waiting("the press before the refresh's tick", kStepBoundMs + row.pressAtMs);
    WaitUntil(first, row.pressAtMs);
    const int before = silence->Requests();
    program.PostSync();
    ASSERT_TRUE(WaitFor([&] { return silence->Requests() > before; }, kEventWaitMs)) << "the press asked nothing";
    const DWORD asked = GetTickCount();
    watch = std::make_unique<WindowWatch>(program);
    WaitUntil(first, (row.pressAtMs / kTickMs + 1) * kTickMs + 500);
    EXPECT_EQ(silence->Requests(), before + 1) << "the tick during the wait sent a request";
    // The close comes with more than a second of the wait left: one held to the bound shows.
    ASSERT_LT(GetTickCount() - asked, QUERY_TIMEOUT_MS - 1500) << "the wait is nearly over: too slow a machine";

    // Alt+F4 in the middle of the wait ends the program at once.
    ASSERT_TRUE(BringToFront(program, 1000)) << "the dialog did not come to the front";
    ExpectTheWindowWentOn(watch->Stop(), GetTickCount() - asked);
    const size_t boxesBefore = boxes.Seen().size();
    stalls.Waiting("the program's end after Alt+F4", kStepBoundMs);
    PressKeyWithAlt(VK_F4);
    const DWORD closed = GetTickCount();
    DWORD code = 99;
    ASSERT_TRUE(program.WaitExit(kEventWaitMs, &code)) << program.StateReport();
    const DWORD took = GetTickCount() - closed;
    EXPECT_LE(took, kCloseEndsWithinMs + (WineDrawsFrames() ? 0 : kUnmanagedHideMs)) << "the close waited for the query";
    EXPECT_EQ(code, 0u) << program.EndReport();
    EXPECT_EQ(boxes.Seen().size(), boxesBefore) << "a box came after the close: " << boxes.Seen().back().text;
    stalls.Idle();
}

INSTANTIATE_TEST_SUITE_P(Servers, SilentServerTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
