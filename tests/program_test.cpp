// The real program, started as a user starts it and driven with the mouse and keyboard,
// against a time server that the test controls. Each test is one run of the program;
// the ten-second refresh makes runs slow, so each one covers a whole session.
// Every wait is for the event it is about, with a bound that a slow machine keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "box_watcher.h"
#include "expected_time.h"
#include "fake_time_server.h"
#include "program_driver.h"
#include "resource.h"
#include "time_query.h"
#include "tiqora_config.h"
#include "utf8_text.h"
#include "wine_log.h"

namespace {

const char kNetAtStart[] = "正在获取网络时间。。。";
const char kNoTime[] = "时间服务器没有返回时间。";
const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";
const char kRestartFailed[] = "无法以管理员身份重新启动本程序。请把本程序复制到本机的文件夹中，再从那里运行。";
const char kHelpCaption[] = "帮助";
const std::string kHelpText =
    "\n\n  感谢您的使用   \n\n\n  本软件为您获取最准确的时间   \n\n\n  时间信息来自于国家授时中心   \n\n\n"
    "  需要您的电脑连接到网络  \n\n\n  欢迎大家的意见和建议   \n\n\n  联系邮箱：" CONTACT_MAILBOX "   ";

// Bounds on waits, generous for a loaded machine: the refresh comes every ten seconds,
// the local clock every second, anything else at once.
const DWORD kRefreshWaitMs = 30000;
const DWORD kTickWaitMs = 10000;
const DWORD kEventWaitMs = 15000;

HWND WaitForBox(DWORD pid, DWORD timeoutMs)
{
    HWND box = nullptr;
    WaitFor([&] {
        std::vector<HWND> boxes = OpenMessageBoxes(pid);
        box = boxes.empty() ? nullptr : boxes[0];
        return box != nullptr;
    }, timeoutMs);
    return box;
}

// The local field shows the time of this machine's clock, to within a second.
bool ShowsLocalTime(const std::string& field)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    for (int back = 0; back <= 1; ++back) {
        ULARGE_INTEGER u;
        u.QuadPart = t.QuadPart - back * 10000000ULL;
        FILETIME f = {u.LowPart, u.HighPart};
        SYSTEMTIME s;
        FileTimeToSystemTime(&f, &s);
        if (field == LineOf(s))
            return true;
    }
    return false;
}

// Presses the box's OK as its user would; false if the box is still there.
bool CloseBox(HWND box)
{
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return WaitFor([&] { return !IsWindow(box); }, kEventWaitMs);
}

// Pixels of the window's caption, to find the icon Wine draws at its left end.
int CountCaptionPixels(HWND window, COLORREF colour)
{
    RECT r;
    GetWindowRect(window, &r);
    int top = r.top + GetSystemMetrics(SM_CYFIXEDFRAME);
    int left = r.left + GetSystemMetrics(SM_CXFIXEDFRAME);
    HDC screen = GetDC(nullptr);
    int n = 0;
    for (int y = top; y < top + GetSystemMetrics(SM_CYCAPTION); ++y)
        for (int x = left; x < left + GetSystemMetrics(SM_CXSMICON) + 4; ++x)
            n += GetPixel(screen, x, y) == colour;
    ReleaseDC(nullptr, screen);
    return n;
}

POINT CloseBoxOf(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return {r.right - GetSystemMetrics(SM_CXFIXEDFRAME) - GetSystemMetrics(SM_CXSIZE) / 2 - 1,
            r.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
}

// The program started for a test, with what the test reads of it: Wine's log from the
// start on, the dialog and its sync button, and every box it opens.
struct Started {
    WineLog log;
    RunningProgram program{ProgramUnderTest()};
    HWND dialog = program.Dialog();
    HWND sync = GetDlgItem(dialog, IDC_SYNC);
    BoxWatcher boxes{INFINITE, program.Pid()};
};

// A click on the dialog where there is no control, to bring it to the front with the focus.
bool Activate(const RunningProgram& program)
{
    bool front = BringToFront(program, kEventWaitMs);
    EXPECT_TRUE(front) << "the dialog did not come to the front";
    return front;
}

// Whether the window is above the other: earlier in the z-order of the top-level windows.
bool IsAbove(HWND window, HWND other)
{
    for (HWND w = GetWindow(window, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == other)
            return true;
    return false;
}

// The box with which the refresh reports a server that gives no time, or null.
HWND WaitForOutageBox(const Started& run)
{
    if (!run.boxes.WaitSeen(1, kRefreshWaitMs))
        return nullptr;
    EXPECT_EQ(run.boxes.Seen()[0].text, kNoTime);
    return WaitForBox(run.program.Pid(), kEventWaitMs);
}

// The user clicks the dialog, which comes above the box. A window manager raises the
// window that was clicked; where there is none, the test does what it would.
bool Cover(const Started& run, HWND box)
{
    if (!Activate(run.program))
        return false;
    if (!WineDrawsFrames())
        SetWindowPos(run.dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    bool covered = WaitFor([&] { return IsAbove(run.dialog, box); }, kEventWaitMs);
    EXPECT_TRUE(covered) << "the dialog did not come above the box";
    return covered;
}

// The close box of the window's frame, or, where no frame is drawn, what a window
// manager's close button sends.
bool PressCloseBox(HWND window)
{
    if (!WineDrawsFrames())
        return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
    return ClickAt(CloseBoxOf(window));
}

TEST(Program, ASessionWithAReachableServer)
{
    const long offset = 7200;  // the server is two hours ahead of this machine
    std::atomic<uint32_t> lastSent{0};
    FakeTimeServer server(Answer([&] { return lastSent = NowAsServerCount() + offset; }));
    WineLog log;
    RunningProgram program(ProgramUnderTest());
    HWND dialog = program.Dialog();
    ASSERT_NE(dialog, nullptr);
    HWND sync = GetDlgItem(dialog, IDC_SYNC);
    HWND help = GetDlgItem(dialog, IDC_HELP_BTN);

    // Before the first ticks.
    EXPECT_EQ(program.Text(IDC_LOCAL_TIME), "Static");
    EXPECT_EQ(program.Text(IDC_NET_TIME), kNetAtStart);

    // The frame: title, a close box but no minimise or maximise box, centred, the icon.
    EXPECT_EQ(program.Title(), " Tiqora V1.0");
    LONG style = GetWindowLongA(dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    RECT r, work;
    GetWindowRect(dialog, &r);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 2);
    EXPECT_EQ(program.Focus(), sync);

    // The local field ticks, with the machine's weekday.
    ASSERT_TRUE(WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != "Static"; }, kTickWaitMs));
    std::string local = program.Text(IDC_LOCAL_TIME);
    EXPECT_TRUE(ShowsLocalTime(local)) << local;
    ASSERT_TRUE(WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != local; }, kTickWaitMs));
    EXPECT_TRUE(ShowsLocalTime(program.Text(IDC_LOCAL_TIME))) << program.Text(IDC_LOCAL_TIME);

    // The icon, by now painted in the caption: the clock face's white and its red hand,
    // where a dialog without an icon has neither.
    if (WineDrawsFrames()) {
        EXPECT_GT(CountCaptionPixels(dialog, RGB(255, 255, 255)), 30);
        EXPECT_GT(CountCaptionPixels(dialog, RGB(255, 0, 0)), 0);
    }

    // The refresh shows the server's time in UTC+8 and leaves the clock alone.
    ASSERT_TRUE(WaitFor([&] { return program.Text(IDC_NET_TIME) != kNetAtStart; }, kRefreshWaitMs));
    EXPECT_EQ(program.Text(IDC_NET_TIME), LineFor(lastSent));
    EXPECT_TRUE(log.RefusedClockSettings().empty()) << "the refresh set the clock";

    // Tab moves between the two buttons only. Esc does nothing: the Tab after it shows
    // that the program has dealt with it.
    ASSERT_TRUE(Activate(program));
    EXPECT_EQ(program.Focus(), sync);
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return program.Focus() == help; }, kEventWaitMs));
    PressKey(VK_ESCAPE);
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return program.Focus() == sync; }, kEventWaitMs));
    DWORD code = 99;
    EXPECT_FALSE(program.WaitExit(0, &code)) << "Esc ended the program";
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_TRUE(OpenMessageBoxes(program.Pid()).empty());

    // Sync, by the button and by Enter on 对时: the clock is set to the server's time.
    // Wine refuses, so the error box says so, and the field still shows the server's time.
    BoxWatcher boxes(INFINITE, program.Pid());
    for (int byKey = 0; byKey <= 1; ++byKey) {
        SCOPED_TRACE(byKey ? "Enter" : "click");
        int accepted = server.Accepted();
        if (byKey) {
            PressKey(VK_RETURN);
        } else {
            ASSERT_TRUE(Click(sync));
        }
        HWND box = WaitForBox(program.Pid(), kEventWaitMs);
        ASSERT_NE(box, nullptr) << boxes.Seen().size() << " boxes seen";
        // Closed only once the watcher has read it, which a loaded machine may delay.
        ASSERT_TRUE(boxes.WaitSeen(1 + byKey, kEventWaitMs));
        EXPECT_GT(server.Accepted(), accepted) << "no query";
        std::vector<long> refused = log.RefusedClockSettings();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NEAR(refused[0], offset * 1000, 1500);
        EXPECT_EQ(program.Text(IDC_NET_TIME), LineFor(lastSent));
        ASSERT_TRUE(CloseBox(box));
        ASSERT_TRUE(Activate(program));
    }
    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const SeenBox& box : seen)
        EXPECT_EQ(box.text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);

    // Enter with the focus on 帮助 opens the help box; both fields go on behind it. Once
    // closed, it opens the same again.
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return program.Focus() == help; }, kEventWaitMs));
    for (size_t time = 1; time <= 2; ++time) {
        SCOPED_TRACE("help box " + std::to_string(time));
        PressKey(VK_RETURN);
        HWND box = WaitForBox(program.Pid(), kEventWaitMs);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(boxes.WaitSeen(2 + time, kEventWaitMs));
        EXPECT_EQ(boxes.Seen().back().caption, kHelpCaption);
        EXPECT_EQ(boxes.Seen().back().text, kHelpText);
        EXPECT_FALSE(IsWindowEnabled(dialog)) << "the help box is not modal to the dialog";
        if (time == 1) {
            std::string net = program.Text(IDC_NET_TIME);
            local = program.Text(IDC_LOCAL_TIME);
            EXPECT_TRUE(WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != local; }, kTickWaitMs));
            EXPECT_TRUE(WaitFor([&] { return program.Text(IDC_NET_TIME) != net; }, kRefreshWaitMs));
            EXPECT_EQ(program.Text(IDC_NET_TIME), LineFor(lastSent));
        }
        ASSERT_TRUE(CloseBox(box));
        ASSERT_TRUE(WaitFor([&] { return program.Focus() == help; }, kEventWaitMs));
    }
    EXPECT_TRUE(log.RefusedClockSettings().empty()) << "the help box or the refresh set the clock";

    // The close box ends the program with exit code 0.
    ASSERT_TRUE(Activate(program));
    ASSERT_TRUE(PressCloseBox(dialog));
    ASSERT_TRUE(program.WaitExit(kEventWaitMs, &code));
    EXPECT_EQ(code, 0u);
}

// The error box has no owner, so a click on the dialog puts the dialog above it. A sync
// given then runs in full, and its answer is that box brought back to the front; the
// refresh leaves it where it is. Closing the dialog ends the program, box and all.
TEST(Program, ASyncIsAnsweredThroughACoveredBox)
{
    const long offset = 7200;
    std::atomic<bool> giveTime{true};
    FakeTimeServer server(AnswerWhile(giveTime, Answer([&] { return NowAsServerCount() + offset; })));
    Started run;
    ASSERT_NE(run.dialog, nullptr);

    // A sync whose clock setting Wine refuses: the box, with the dialog usable behind it.
    ASSERT_TRUE(Activate(run.program));
    ASSERT_TRUE(Click(run.sync));
    HWND box = WaitForBox(run.program.Pid(), kEventWaitMs);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(run.log.RefusedClockSettings().size(), 1u);
    EXPECT_TRUE(IsWindowEnabled(run.dialog)) << "the error box disabled the dialog";
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);

    // The user clicks the dialog: it covers the box.
    ASSERT_TRUE(Cover(run, box));

    // Sync again: the whole operation, clock setting included, and the box comes back.
    int accepted = server.Accepted();
    ASSERT_TRUE(Click(run.sync));
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == box && IsAbove(box, run.dialog); }, kEventWaitMs))
        << "the answer to the sync stayed under the dialog";
    EXPECT_GT(server.Accepted(), accepted) << "no query";
    std::vector<long> refused = run.log.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 1u) << "the sync behind the box did not set the clock";
    EXPECT_NEAR(refused[0], offset * 1000, 1500);
    EXPECT_EQ(OpenMessageBoxes(run.program.Pid()).size(), 1u);

    // The refresh fails behind the box too, but does not raise it.
    ASSERT_TRUE(Cover(run, box));
    giveTime = false;
    accepted = server.Accepted();
    ASSERT_TRUE(server.WaitAccepted(accepted + 1, kRefreshWaitMs));
    ASSERT_TRUE(run.program.WaitIdle(kEventWaitMs));
    EXPECT_EQ(GetForegroundWindow(), run.dialog) << "the refresh raised the box";
    EXPECT_TRUE(IsAbove(run.dialog, box));
    EXPECT_EQ(run.boxes.Seen().size(), 1u);

    // The close box of the dialog, with the error box still open.
    ASSERT_TRUE(PressCloseBox(run.dialog));
    DWORD code = 99;
    ASSERT_TRUE(run.program.WaitExit(kEventWaitMs, &code)) << "the open box held the program";
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(run.boxes.Seen().size(), 1u);
}

// A server that accepts and never answers holds the window for no longer than the
// query's bound; then the box tells of the time-out.
TEST(Program, AStalledServerFreezesTheWindowOnlyBriefly)
{
    FakeTimeServer server(Script({}, END_HOLD));
    RunningProgram program(ProgramUnderTest());
    ASSERT_NE(program.Dialog(), nullptr);
    BoxWatcher boxes(INFINITE, program.Pid());
    ASSERT_TRUE(Activate(program));
    ASSERT_TRUE(Click(GetDlgItem(program.Dialog(), IDC_SYNC)));
    // From the moment the query is under way; a message sent before then could be
    // answered before the click is dealt with.
    ASSERT_TRUE(server.WaitAccepted(1, kEventWaitMs)) << "the click started no query";
    DWORD frozen = program.ResponseTimeMs(30000);
    EXPECT_LT(frozen, QUERY_TIMEOUT_MS + 2000);
    HWND box = WaitForBox(program.Pid(), kEventWaitMs);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(boxes.WaitSeen(1, kEventWaitMs));
    EXPECT_EQ(boxes.Seen()[0].text, ErrorText(WSAETIMEDOUT));
    EXPECT_EQ(program.Text(IDC_NET_TIME), kNetAtStart);
    ASSERT_TRUE(CloseBox(box));
}

// The sync sets the machine's true time in any zone: the clock is asked to move by just
// the server's offset. The local field shows the zone's own time, the network field
// China's. Wine takes the zone from the TZ its processes start with, so CTest runs this
// once in each zone of the table, each given by its rules: no time zone database needed.
struct Zone {
    const char* tz;
    int standardHours, daylightHours;  // ahead of UTC
};

const Zone kZones[] = {
    {"UTC0", 0, 0},
    {"EST5EDT,M3.2.0,M11.1.0", -5, -4},         // New York
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", 10, 11},  // Sydney: daylight saving from October to April
    {"CST-8", 8, 8},                           // China
};

TEST(Zone, SyncMovesTheClockByTheServersOffset)
{
    const char* tz = getenv("TZ");
    const Zone* zone = nullptr;
    for (const Zone& z : kZones)
        if (tz && lstrcmpA(tz, z.tz) == 0)
            zone = &z;
    ASSERT_NE(zone, nullptr) << "TZ=" << (tz ? tz : "") << " is none of the table's zones";

    const long offset = 3600;
    std::atomic<uint32_t> lastSent{0};
    FakeTimeServer server(Answer([&] { return lastSent = NowAsServerCount() + offset; }));
    Started run;
    ASSERT_NE(run.dialog, nullptr);

    ASSERT_TRUE(WaitFor([&] { return run.program.Text(IDC_LOCAL_TIME) != "Static"; }, kTickWaitMs));
    SYSTEMTIME local, utc;
    ASSERT_TRUE(ParseClockLine(run.program.Text(IDC_LOCAL_TIME), &local)) << run.program.Text(IDC_LOCAL_TIME);
    GetSystemTime(&utc);
    long long ahead = SecondsBetween(local, utc);
    long long hours = (ahead + (ahead < 0 ? -1800 : 1800)) / 3600;
    EXPECT_TRUE(hours == zone->standardHours || hours == zone->daylightHours)
        << "the local field is " << hours << " h from UTC";

    ASSERT_TRUE(Activate(run.program));
    ASSERT_TRUE(Click(run.sync));
    HWND box = WaitForBox(run.program.Pid(), kEventWaitMs);
    ASSERT_NE(box, nullptr);
    std::vector<long> refused = run.log.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NEAR(refused[0], offset * 1000, 1500);
    EXPECT_EQ(run.program.Text(IDC_NET_TIME), LineFor(lastSent));
    ASSERT_TRUE(CloseBox(box));
}

// The local field shows every second, each once and in turn. Only seconds the watch can
// vouch for count: one that came after a long gap between two looks may have hidden one.
TEST(Program, TheLocalFieldShowsEverySecondInTurn)
{
    FakeTimeServer server(Answer([] { return NowAsServerCount(); }));
    RunningProgram program(ProgramUnderTest());
    ASSERT_NE(program.Dialog(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != "Static"; }, kTickWaitMs));
    std::string last = program.Text(IDC_LOCAL_TIME);
    int vouched = 0;
    DWORD start = GetTickCount(), looked = start;
    while (vouched < 8 && GetTickCount() - start < 60000) {
        Sleep(10);
        std::string now = program.Text(IDC_LOCAL_TIME);
        DWORD gap = GetTickCount() - looked;
        looked = GetTickCount();
        if (now == last)
            continue;
        SYSTEMTIME before, after;
        ASSERT_TRUE(ParseClockLine(last, &before) && ParseClockLine(now, &after)) << last << " then " << now;
        if (gap < 500) {
            EXPECT_EQ(SecondsBetween(after, before), 1) << last << " then " << now;
            ++vouched;
        }
        last = now;
    }
    EXPECT_GE(vouched, 8) << "the local field stopped";
}

// A sync's answer is its own: the box left open by an earlier failure gives way to one
// that tells the sync's outcome, raised above the dialog, never two at once.
TEST(Program, ASyncIsAnsweredWithItsOwnOutcome)
{
    std::atomic<bool> giveTime{false};
    FakeTimeServer server(AnswerWhile(giveTime, Answer([] { return NowAsServerCount() + 7200; })));
    Started run;
    ASSERT_NE(run.dialog, nullptr);
    HWND open = WaitForOutageBox(run);
    ASSERT_NE(open, nullptr) << "the refresh did not report the outage";

    const std::string refused = ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a refused clock behind an outage" : "an outage behind a refused clock");
        ASSERT_TRUE(Cover(run, open));
        giveTime = round == 0;
        ASSERT_TRUE(Click(run.sync));
        ASSERT_TRUE(run.boxes.WaitSeen(2 + round, kEventWaitMs)) << "the sync was answered with the old box";
        EXPECT_EQ(run.boxes.Seen().back().text, round == 0 ? refused : std::string(kNoTime));
        HWND box = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            std::vector<HWND> boxes = OpenMessageBoxes(run.program.Pid());
            box = boxes.size() == 1 && boxes[0] != open ? boxes[0] : nullptr;
            return box && GetForegroundWindow() == box && IsAbove(box, run.dialog);
        }, kEventWaitMs)) << "the new box is not alone on top";
        EXPECT_TRUE(IsWindowEnabled(run.dialog));
        if (box)
            open = box;
    }
    EXPECT_EQ(run.boxes.MostOpenAtOnce(), 1);
    ASSERT_TRUE(CloseBox(open));
}

// A dialog that cannot be made (the program without its template) is a failure the user
// is told of: the platform's text for why in a box, and its code as the exit code. The
// code is the platform's own for a template that is not there, asked of it here.
TEST(Program, ADialogThatCannotBeMadeEndsWithItsError)
{
    const char* exe = getenv("TIQORA_WITHOUT_DIALOG_EXE");
    ASSERT_TRUE(exe && *exe) << "TIQORA_WITHOUT_DIALOG_EXE names the program without its dialog";
    HMODULE image = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(FindResourceW(image, MAKEINTRESOURCEW(IDD_MAIN), reinterpret_cast<LPCWSTR>(RT_DIALOG)), nullptr);
    const DWORD missing = GetLastError();
    FreeLibrary(image);
    ASSERT_NE(missing, 0u);
    HANDLE process = StartProgram(WindowsPath(exe), StartToken::AsUser);
    ASSERT_NE(process, nullptr);
    BoxWatcher boxes(200, GetProcessId(process));
    EXPECT_TRUE(boxes.WaitSeen(1, kEventWaitMs)) << "no box told of the failure";
    ASSERT_EQ(WaitForSingleObject(process, kEventWaitMs), WAIT_OBJECT_0) << "the program did not end";
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, missing) << ExitCodeText(code);
    if (!boxes.Seen().empty()) {
        EXPECT_EQ(boxes.Seen()[0].text, ErrorText(missing));
    }
}

// Each way a user closes the window ends the program with exit code 0.
void OpenHelpBox(const RunningProgram& program)
{
    ASSERT_TRUE(Click(GetDlgItem(program.Dialog(), IDC_HELP_BTN)));
    ASSERT_NE(WaitForBox(program.Pid(), kEventWaitMs), nullptr) << "no help box";
}

struct CloseWay {
    const char* name;
    void (*close)(const RunningProgram& program);
};

const CloseWay kCloseWays[] = {
    {"CloseBox", [](const RunningProgram& program) { ASSERT_TRUE(PressCloseBox(program.Dialog())); }},
    {"SystemMenu", [](const RunningProgram& program) {
         PressKeyWithAlt(VK_SPACE);  // the system menu, where C is 关闭(C)
         ASSERT_TRUE(WaitFor([&] { return program.MenuOpen(); }, kEventWaitMs)) << "no system menu";
         PressKey('C');
     }},
    {"AltF4", [](const RunningProgram&) { PressKeyWithAlt(VK_F4); }},
    // From outside, while the help box holds the dialog disabled: the taskbar's Close,
    // and WM_CLOSE from another program.
    {"TaskbarBehindTheHelpBox", [](const RunningProgram& program) {
         OpenHelpBox(program);
         PostMessageA(program.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
     }},
    {"AnotherProgramBehindTheHelpBox", [](const RunningProgram& program) {
         OpenHelpBox(program);
         PostMessageA(program.Dialog(), WM_CLOSE, 0, 0);
     }},
};

class CloseTest : public testing::TestWithParam<CloseWay> {};

TEST_P(CloseTest, EndsWithExitCodeZero)
{
    RunningProgram program(ProgramUnderTest());
    ASSERT_NE(program.Dialog(), nullptr);
    ASSERT_TRUE(Activate(program));
    GetParam().close(program);
    DWORD code = 99;
    ASSERT_TRUE(program.WaitExit(kEventWaitMs, &code));
    EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, testing::ValuesIn(kCloseWays),
                         [](const testing::TestParamInfo<CloseWay>& info) { return info.param.name; });

// An outage: a server that gives no time. The refresh reports it once; a sync given
// while that box is open brings it back instead of opening a second; the refreshes stay
// quiet, behind the box and after it; a sync after it is answered with a box of its own.
TEST(Program, AnOutageNeverPilesUpBoxes)
{
    FakeTimeServer server(Script({}, END_CLOSE));
    Started run;
    ASSERT_NE(run.dialog, nullptr);

    HWND box = WaitForOutageBox(run);
    ASSERT_NE(box, nullptr) << "the refresh did not report the outage";

    ASSERT_TRUE(Cover(run, box));
    int accepted = server.Accepted();
    ASSERT_TRUE(Click(run.sync));
    ASSERT_TRUE(server.WaitAccepted(accepted + 1, kEventWaitMs)) << "the click started no query";
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == box && IsAbove(box, run.dialog); }, kEventWaitMs))
        << "the answer to the sync stayed under the dialog";

    // A refresh behind the box, then one after it.
    for (int behindTheBox = 1; behindTheBox >= 0; --behindTheBox) {
        SCOPED_TRACE(behindTheBox ? "refresh behind the box" : "refresh after the box");
        accepted = server.Accepted();
        ASSERT_TRUE(server.WaitAccepted(accepted + 1, kRefreshWaitMs));
        ASSERT_TRUE(run.program.WaitIdle(kEventWaitMs));
        if (behindTheBox) {
            ASSERT_TRUE(CloseBox(box));
        }
    }
    EXPECT_EQ(run.boxes.Seen().size(), 1u) << "the refresh reported the outage again";

    ASSERT_TRUE(Activate(run.program));
    ASSERT_TRUE(Click(run.sync));
    ASSERT_TRUE(run.boxes.WaitSeen(2, kEventWaitMs)) << "a sync after the box went unanswered";
    EXPECT_EQ(run.boxes.Seen()[1].text, kNoTime);
    EXPECT_EQ(run.boxes.MostOpenAtOnce(), 1);

    std::string local = run.program.Text(IDC_LOCAL_TIME);
    EXPECT_TRUE(WaitFor([&] { return run.program.Text(IDC_LOCAL_TIME) != local; }, kTickWaitMs))
        << "the local clock stopped";
    EXPECT_EQ(run.program.Text(IDC_NET_TIME), kNetAtStart);
    EXPECT_TRUE(run.log.RefusedClockSettings().empty());
}

// A sync that sets the clock answers an open box that tells of a failure: here the
// refresh's outage box goes once a sync has the time and sets it (the server sends the
// second that has just begun, early in it, which Wine lets a sync set). No box takes its
// place.
TEST(Program, ASuccessfulSyncClosesTheOutageBox)
{
    std::atomic<bool> giveTime{false};
    std::atomic<uint32_t> lastSent{0};
    FakeTimeServer server(AnswerWhile(giveTime, AnswerEarlyInASecond([&](uint32_t count) { lastSent = count; })));
    Started run;
    ASSERT_NE(run.dialog, nullptr);
    HWND box = WaitForOutageBox(run);
    ASSERT_NE(box, nullptr) << "the refresh did not report the outage";

    ASSERT_TRUE(Cover(run, box));
    giveTime = true;
    ASSERT_TRUE(Click(run.sync));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }, kEventWaitMs)) << "the outage box outlived the sync";
    ASSERT_TRUE(WaitFor([&] { return lastSent != 0; }, kEventWaitMs)) << "no sync";
    EXPECT_TRUE(WaitFor([&] { return run.program.Text(IDC_NET_TIME) == LineFor(lastSent); }, kEventWaitMs));
    ASSERT_TRUE(run.program.WaitIdle(kEventWaitMs));
    EXPECT_TRUE(OpenMessageBoxes(run.program.Pid()).empty());
    EXPECT_EQ(run.boxes.Seen().size(), 1u) << "the success opened a box";
    EXPECT_TRUE(run.log.RefusedClockSettings().empty());
}

// A clock that a sync sets shows in the local field at once, not at the field's next
// tick. Right after a tick, the field is marked, and the sync given: the field must show
// a clock line again while the clock is still in the second of that tick, which no later
// tick can do. A round where the answer came only in the next second tells nothing either
// way (a busy machine), and another is tried.
TEST(Program, AClockSetBySyncShowsAtOnceInTheLocalField)
{
    FakeTimeServer server(AnswerEarlyInASecond());
    Started run;
    ASSERT_NE(run.dialog, nullptr);
    HWND local = GetDlgItem(run.dialog, IDC_LOCAL_TIME);
    const int kRounds = 10;
    int told = 0;
    for (int round = 0; round < kRounds && !told; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string before = run.program.Text(IDC_LOCAL_TIME);
        ASSERT_TRUE(WaitFor([&] { return run.program.Text(IDC_LOCAL_TIME) != before; }, kTickWaitMs)) << "no tick";
        const std::string ticked = run.program.Text(IDC_LOCAL_TIME);
        SendMessageW(local, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"mark"));
        // The command as the button gives it, at once: a click takes a good part of a second.
        const int accepted = server.Accepted();
        PostMessageW(run.dialog, WM_COMMAND, MAKEWPARAM(IDC_SYNC, BN_CLICKED), reinterpret_cast<LPARAM>(run.sync));
        ASSERT_TRUE(WaitFor([&] { return run.program.Text(IDC_LOCAL_TIME) != "mark"; }, kTickWaitMs))
            << "the local field never showed the time again";
        SYSTEMTIME now;
        GetLocalTime(&now);
        const bool sameSecond = LineOf(now) == ticked;
        ASSERT_GT(server.Accepted(), accepted) << "no query";
        SYSTEMTIME shown;
        ASSERT_TRUE(ParseClockLine(run.program.Text(IDC_LOCAL_TIME), &shown)) << run.program.Text(IDC_LOCAL_TIME);
        if (sameSecond)
            ++told;
    }
    EXPECT_EQ(told, 1) << "in " << kRounds << " rounds the local field showed the clock again only at its next tick";
    EXPECT_TRUE(run.log.RefusedClockSettings().empty()) << "Wine refused a setting: the server's second was not the clock's";
    EXPECT_TRUE(OpenMessageBoxes(run.program.Pid()).empty());
}

// Under UAC (Wine 10 gives a program that asks for no level a limited token), one press of
// 对时 starts the program with the full token, which syncs as soon as it shows; the limited
// one ends with exit code 0, and one Tiqora window is left. The server is an hour ahead,
// so that Wine refuses the setting and says so: that tells the sync (which sets the
// clock) from the refresh (which does not), and the full instance's box is today's.
TEST(Elevation, OnePressSyncsWithTheFullToken)
{
    std::atomic<uint32_t> lastSent{0};
    FakeTimeServer server(Answer([&] { return lastSent = NowAsServerCount() + 3600; }));
    WineLog log;
    RunningProgram limited(ProgramUnderTest(), StartToken::AsUser);
    ASSERT_NE(limited.Dialog(), nullptr);
    if (ElevationTypeOf(limited.Process()) != TokenElevationTypeLimited)
        GTEST_SKIP() << "the program's token is not a limited one here (Wine 8 gives every process a full token)";
    ASSERT_TRUE(Activate(limited));
    ASSERT_TRUE(Click(GetDlgItem(limited.Dialog(), IDC_SYNC)));

    HWND full = WaitForAnotherInstance(limited.Dialog(), 60000);
    ASSERT_NE(full, nullptr) << "no second instance showed";
    DWORD pid = 0;
    GetWindowThreadProcessId(full, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(process, nullptr) << GetLastError();
    EXPECT_TRUE(IsElevated(process)) << "the second instance's token is not elevated";
    BoxWatcher boxes(INFINITE, pid);

    DWORD code = 99;
    EXPECT_TRUE(limited.WaitExit(kEventWaitMs, &code)) << "the limited instance did not end";
    EXPECT_EQ(code, 0u);
    // The sync, without a press: one query, its time in the field, the clock setting asked
    // for, and the box for its refusal.
    EXPECT_TRUE(boxes.WaitSeen(1, kEventWaitMs)) << "the full instance did not sync";
    std::vector<long> refused = log.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 1u) << "the full instance did not set the clock";
    EXPECT_NEAR(refused[0], 3600 * 1000, 1500);
    EXPECT_EQ(boxes.Seen()[0].text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
    EXPECT_EQ(WindowText(GetDlgItem(full, IDC_NET_TIME)), LineFor(lastSent));
    EXPECT_EQ(server.Accepted(), 1) << "not one query";
    EXPECT_EQ(DialogsWith(IDC_SYNC).size(), 1u) << "not one Tiqora window";

    PostMessageW(full, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process, kEventWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    TerminateProcess(process, 1);
    CloseHandle(process);
}

// The command line that the full instance is started with, given to a program with the
// token a double-click gives (limited under Wine 10): the switch alone syncs at once, in
// that process, and is answered (the server is an hour off, so the box tells of the
// refused clock setting); it never asks for the right again, however it was started. Any
// other command line is a plain start, with no query before the first refresh.
struct SyncSwitchCase {
    const char* name;
    const char* arguments;
    bool syncsAtStart;
};

const SyncSwitchCase kSyncSwitches[] = {
    {"TheSwitch", "/sync", true},
    {"TheSwitchWithAValue", "/sync x", false},
};

class SyncSwitchTest : public testing::TestWithParam<SyncSwitchCase> {};

TEST_P(SyncSwitchTest, SyncsOnceOrNotAtAllAndNeverAsks)
{
    const SyncSwitchCase& c = GetParam();
    FakeTimeServer server(Answer([] { return NowAsServerCount() + 3600; }));
    WineLog log;
    RunningProgram program(ProgramUnderTest(), StartToken::AsUser, c.arguments);
    ASSERT_NE(program.Dialog(), nullptr);
    BoxWatcher boxes(INFINITE, program.Pid());
    if (c.syncsAtStart) {
        ASSERT_TRUE(boxes.WaitSeen(1, kEventWaitMs)) << "no sync at start";
        EXPECT_EQ(boxes.Seen()[0].text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
        std::vector<long> refused = log.RefusedClockSettings();
        ASSERT_EQ(refused.size(), 1u) << "the clock setting was not asked for";
        EXPECT_NEAR(refused[0], 3600 * 1000, 1500);
        EXPECT_EQ(server.Accepted(), 1) << "not one query";
        // The switch asks for one sync: the window shown again is no second one.
        ShowWindow(program.Dialog(), SW_HIDE);
        ShowWindow(program.Dialog(), SW_SHOW);
        ASSERT_TRUE(program.WaitIdle(kEventWaitMs));
        EXPECT_EQ(server.Accepted(), 1) << "the window shown again synced again";
    } else {
        // Everything the program was given at its start is done once it is idle: a sync
        // posted at its showing would have asked the server by then.
        ASSERT_TRUE(program.WaitIdle(kEventWaitMs));
        EXPECT_EQ(server.Accepted(), 0) << "a query at start";
    }
    // One process, one window: the program did not start itself again.
    EXPECT_TRUE(program.WaitIdle(kEventWaitMs));
    EXPECT_EQ(DialogsWith(IDC_SYNC).size(), 1u) << "another Tiqora window";
    DWORD code = 0;
    EXPECT_FALSE(program.WaitExit(0, &code)) << "the program ended";
}

INSTANTIATE_TEST_SUITE_P(Program, SyncSwitchTest, testing::ValuesIn(kSyncSwitches),
                         [](const testing::TestParamInfo<SyncSwitchCase>& info) { return std::string(info.param.name); });

// Started with the switch, the window and each of its controls have drawn themselves by the
// time the server sees the sync's connection: the query holds the thread, and a window
// that had not drawn itself would stand blank for as long as the server keeps silent.
TEST(Program, TheWindowIsDrawnBeforeTheSyncAtStart)
{
    std::atomic<DWORD> pid{0};
    std::atomic<int> undrawn{-1};
    FakeTimeServer server([&](SOCKET client) {
        HWND dialog = nullptr;
        WaitFor([&] { return pid && (dialog = FindDialogOf(pid, IDC_SYNC)) != nullptr; }, kEventWaitMs);
        // What is still to be painted; a window that has drawn itself has nothing left.
        int n = !dialog || GetUpdateRect(dialog, nullptr, FALSE);
        for (HWND child = dialog ? GetWindow(dialog, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT))
            n += GetUpdateRect(child, nullptr, FALSE) != FALSE;
        undrawn = n;
        std::string count = BigEndian(NowAsServerCount());
        send(client, count.data(), static_cast<int>(count.size()), 0);
    });
    HANDLE process = StartProgram(ProgramUnderTest(), StartToken::Full, "/sync");
    pid = GetProcessId(process);
    EXPECT_TRUE(WaitFor([&] { return undrawn >= 0; }, 60000)) << "no sync at start";
    EXPECT_EQ(undrawn, 0) << "the window and its controls left to paint when the sync began";
    TerminateProcess(process, 0);
    WaitForSingleObject(process, kEventWaitMs);
    CloseHandle(process);
}

// A restart with the full token that fails says what failed and what to do: here the
// program's file is gone (renamed, as a copy on a network drive that the full token does
// not see is gone for it) by the time 对时 is pressed. Nothing is queried, and the program
// stays. Under Wine 8, whose tokens are all full, 对时 never asks: the test skips.
TEST(Elevation, ARestartThatFailsSaysWhatFailed)
{
    FakeTimeServer server(Answer([] { return NowAsServerCount(); }));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring copy = std::wstring(temp) + L"tiqora-restart-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    const std::wstring moved = copy + L".moved";
    // Wine may give this run the process id of an earlier one whose failure left its copy.
    DeleteFileW(moved.c_str());
    ASSERT_TRUE(CopyFileW(Utf16(ProgramUnderTest()).c_str(), copy.c_str(), FALSE));
    {
        RunningProgram limited(Utf8(copy), StartToken::AsUser);
        ASSERT_NE(limited.Dialog(), nullptr);
        if (ElevationTypeOf(limited.Process()) != TokenElevationTypeLimited) {
            DeleteFileW(copy.c_str());
            GTEST_SKIP() << "the program's token is not a limited one here (Wine 8 gives every process a full token)";
        }
        BoxWatcher boxes(INFINITE, limited.Pid());
        ASSERT_TRUE(MoveFileW(copy.c_str(), moved.c_str())) << GetLastError();
        ASSERT_TRUE(Activate(limited));
        ASSERT_TRUE(Click(GetDlgItem(limited.Dialog(), IDC_SYNC)));
        ASSERT_TRUE(boxes.WaitSeen(1, kEventWaitMs)) << "the failure was not told";
        EXPECT_EQ(boxes.Seen()[0].text, ErrorText(ERROR_FILE_NOT_FOUND) + "\n" + kRestartFailed);
        EXPECT_EQ(DialogsWith(IDC_SYNC).size(), 1u) << "another Tiqora window";
        EXPECT_EQ(server.Accepted(), 0) << "a query";
        DWORD code = 0;
        EXPECT_FALSE(limited.WaitExit(0, &code)) << "the program ended";
    }
    DeleteFileW(moved.c_str());
}

// Every text the user reads is the same in every ANSI code page: CTest runs this once in
// each (936 for Simplified Chinese, 950 Traditional, 1252 Western, 65001 UTF-8), which
// Wine takes from the locale each run starts in.
TEST(CodePage, EveryTextReadsTheSame)
{
    const char* expected = getenv("TIQORA_EXPECT_ACP");
    const char* probe = getenv("TIQORA_ACP_PROBE");
    ASSERT_TRUE(expected && probe) << "TIQORA_EXPECT_ACP and TIQORA_ACP_PROBE name the run's code page and its probe";
    const UINT acp = static_cast<UINT>(atoi(expected));
    ASSERT_EQ(GetACP(), acp) << "this run is not in the code page it is for";
    // A program started as the program under test is: its exit code is its code page.
    HANDLE process = StartProgram(WindowsPath(probe), StartToken::Full);
    DWORD code = 0;
    ASSERT_EQ(WaitForSingleObject(process, kEventWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    ASSERT_EQ(code, acp) << "a program started so is not in the run's code page";

    std::atomic<uint32_t> lastSent{0};
    FakeTimeServer server(Answer([&] { return lastSent = NowAsServerCount() + 3600; }));
    Started run;
    ASSERT_NE(run.dialog, nullptr);
    EXPECT_EQ(run.program.Title(), " Tiqora V1.0");
    EXPECT_EQ(run.program.Text(IDC_NET_TIME), kNetAtStart);
    EXPECT_EQ(run.program.Text(IDC_SYNC), "对时");
    EXPECT_EQ(run.program.Text(IDC_HELP_BTN), "帮助");
    std::vector<std::string> labels;
    for (HWND child = GetWindow(run.dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == 0xFFFF)
            labels.push_back(WindowText(child));
    EXPECT_EQ(labels, (std::vector<std::string>{"网络时间：", "本机时间:"}));
    ASSERT_TRUE(WaitFor([&] { return run.program.Text(IDC_LOCAL_TIME) != "Static"; }, kTickWaitMs));
    EXPECT_TRUE(WaitFor([&] { return ShowsLocalTime(run.program.Text(IDC_LOCAL_TIME)); }, kTickWaitMs))
        << run.program.Text(IDC_LOCAL_TIME);

    ASSERT_TRUE(Activate(run.program));
    ASSERT_TRUE(Click(GetDlgItem(run.dialog, IDC_HELP_BTN)));
    ASSERT_TRUE(run.boxes.WaitSeen(1, kEventWaitMs)) << "no help box";
    EXPECT_EQ(run.boxes.Seen()[0].caption, kHelpCaption);
    EXPECT_EQ(run.boxes.Seen()[0].text, kHelpText);
    ASSERT_TRUE(CloseBox(WaitForBox(run.program.Pid(), kEventWaitMs)));

    // A sync whose clock setting Wine refuses: the platform's words, in the user's
    // language, and the advice line, Tiqora's own.
    ASSERT_TRUE(Activate(run.program));
    ASSERT_TRUE(Click(run.sync));
    ASSERT_TRUE(run.boxes.WaitSeen(2, kEventWaitMs)) << "no box for the refused clock";
    EXPECT_EQ(run.boxes.Seen()[1].text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
    EXPECT_EQ(run.program.Text(IDC_NET_TIME), LineFor(lastSent));
    ASSERT_TRUE(CloseBox(WaitForBox(run.program.Pid(), kEventWaitMs)));
}

}  // namespace
