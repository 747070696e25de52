// The real program, started as a user starts it and driven with the mouse and keyboard,
// against a time server that the test controls. Each test is one run of the program;
// the ten-second refresh makes runs slow, so each one covers a whole session.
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
#include "wine_log.h"

namespace {

const char kNetAtStart[] = "正在获取网络时间。。。";
const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";
const char kHelpCaption[] = "帮助";
const std::string kHelpText =
    "\n\n  感谢您的使用   \n\n\n  本软件为您获取最准确的时间   \n\n\n  时间信息来自于国家授时中心   \n\n\n"
    "  需要您的电脑连接到网络  \n\n\n  欢迎大家的意见和建议   \n\n\n  联系邮箱：" CONTACT_MAILBOX "   ";
const DWORD kRefreshWaitMs = 12000;  // the refresh comes every ten seconds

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

// Presses the box's OK as its user would, and waits until the box is gone.
void CloseBox(HWND box)
{
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    WaitFor([&] { return !IsWindow(box); }, 3000);
    Sleep(100);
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

// A click on the dialog where there is no control, to give it the focus.
void Activate(HWND dialog)
{
    RECT r;
    GetWindowRect(dialog, &r);
    ClickAt({r.left + 12, r.bottom - 12});
    WaitFor([&] { return GetForegroundWindow() == dialog; }, 2000);
    Sleep(300);  // Wine takes a moment over the activation; a click at once may be lost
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

    // The local field ticks every second, with the machine's weekday.
    ASSERT_TRUE(WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != "Static"; }, 2500));
    std::string local = program.Text(IDC_LOCAL_TIME);
    EXPECT_TRUE(ShowsLocalTime(local)) << local;
    ASSERT_TRUE(WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != local; }, 1500));
    EXPECT_TRUE(ShowsLocalTime(program.Text(IDC_LOCAL_TIME))) << program.Text(IDC_LOCAL_TIME);

    // The icon, by now painted in the caption: the clock face's white and its red hand,
    // where a dialog without an icon has neither.
    EXPECT_GT(CountCaptionPixels(dialog, RGB(255, 255, 255)), 30);
    EXPECT_GT(CountCaptionPixels(dialog, RGB(255, 0, 0)), 0);

    // The refresh shows the server's time in UTC+8 and leaves the clock alone.
    ASSERT_TRUE(WaitFor([&] { return program.Text(IDC_NET_TIME) != kNetAtStart; }, kRefreshWaitMs));
    EXPECT_EQ(program.Text(IDC_NET_TIME), LineFor(lastSent));
    EXPECT_TRUE(log.RefusedClockSettings().empty()) << "the refresh set the clock";

    // Tab moves between the two buttons only; Esc does nothing.
    Activate(dialog);
    EXPECT_EQ(program.Focus(), sync);
    PressKey(VK_TAB);
    EXPECT_EQ(program.Focus(), help);
    PressKey(VK_TAB);
    EXPECT_EQ(program.Focus(), sync);
    PressKey(VK_ESCAPE);
    Sleep(300);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_TRUE(OpenMessageBoxes(program.Pid()).empty());

    // Sync, by the button and by Enter on 对时: the clock is set to the server's time.
    // Wine refuses, so the error box says so, and the field still shows the server's time.
    BoxWatcher boxes(INFINITE, program.Pid());
    for (int byKey = 0; byKey <= 1; ++byKey) {
        SCOPED_TRACE(byKey ? "Enter" : "click");
        if (byKey)
            PressKey(VK_RETURN);
        else
            Click(sync);
        HWND box = WaitForBox(program.Pid(), 5000);
        ASSERT_NE(box, nullptr) << boxes.Seen().size() << " boxes seen";
        std::vector<long> refused = log.RefusedClockSettings();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NEAR(refused[0], ExpectedClockDifferenceMs(offset), 1500);
        EXPECT_EQ(program.Text(IDC_NET_TIME), LineFor(lastSent));
        CloseBox(box);
        Activate(dialog);
    }
    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const SeenBox& box : seen)
        EXPECT_EQ(box.text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);

    // Enter with the focus on 帮助 opens the help box; both fields go on behind it.
    PressKey(VK_TAB);
    EXPECT_EQ(program.Focus(), help);
    PressKey(VK_RETURN);
    HWND box = WaitForBox(program.Pid(), 5000);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(boxes.WaitSeen(3, 2000));
    EXPECT_EQ(boxes.Seen()[2].caption, kHelpCaption);
    EXPECT_EQ(boxes.Seen()[2].text, kHelpText);
    std::string net = program.Text(IDC_NET_TIME);
    local = program.Text(IDC_LOCAL_TIME);
    EXPECT_TRUE(WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != local; }, 1500));
    EXPECT_TRUE(WaitFor([&] { return program.Text(IDC_NET_TIME) != net; }, kRefreshWaitMs));
    EXPECT_EQ(program.Text(IDC_NET_TIME), LineFor(lastSent));
    CloseBox(box);
    EXPECT_TRUE(log.RefusedClockSettings().empty()) << "the help box or the refresh set the clock";

    // The close box ends the program with exit code 0.
    Activate(dialog);
    ClickAt(CloseBoxOf(dialog));
    DWORD code = 99;
    ASSERT_TRUE(program.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
}

// A server that accepts and never answers holds the window for no longer than the
// query's bound; then the box tells of the time-out.
TEST(Program, AStalledServerFreezesTheWindowOnlyBriefly)
{
    FakeTimeServer server(Script({}, END_HOLD));
    RunningProgram program(ProgramUnderTest());
    ASSERT_NE(program.Dialog(), nullptr);
    BoxWatcher boxes(INFINITE, program.Pid());
    Click(GetDlgItem(program.Dialog(), IDC_SYNC));
    DWORD frozen = program.ResponseTimeMs(15000);
    EXPECT_LT(frozen, QUERY_TIMEOUT_MS + 1500);
    HWND box = WaitForBox(program.Pid(), 5000);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(boxes.WaitSeen(1, 2000));
    EXPECT_EQ(boxes.Seen()[0].text, ErrorText(WSAETIMEDOUT));
    EXPECT_EQ(program.Text(IDC_NET_TIME), kNetAtStart);
    CloseBox(box);
}

// Each way a user closes the window ends the program with exit code 0.
struct CloseWay {
    const char* name;
    void (*close)(HWND dialog);
};

const CloseWay kCloseWays[] = {
    {"CloseBox", [](HWND dialog) { ClickAt(CloseBoxOf(dialog)); }},
    {"SystemMenu", [](HWND) {
         PressKeyWithAlt(VK_SPACE);  // the system menu, where C is 关闭(C)
         PressKey('C');
     }},
    {"AltF4", [](HWND) { PressKeyWithAlt(VK_F4); }},
};

class CloseTest : public testing::TestWithParam<CloseWay> {};

TEST_P(CloseTest, EndsWithExitCodeZero)
{
    RunningProgram program(ProgramUnderTest());
    ASSERT_NE(program.Dialog(), nullptr);
    Activate(program.Dialog());
    GetParam().close(program.Dialog());
    DWORD code = 99;
    ASSERT_TRUE(program.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, testing::ValuesIn(kCloseWays),
                         [](const testing::TestParamInfo<CloseWay>& info) { return info.param.name; });

// Thirty seconds without a server: the refresh reports the outage once, a sync command
// given during it is answered too, and never is more than one box open.
TEST(Program, AnOutageNeverPilesUpBoxes)
{
    WineLog log;
    RunningProgram program(ProgramUnderTest());
    ASSERT_NE(program.Dialog(), nullptr);
    BoxWatcher boxes(2000, program.Pid());  // the user reads each box for two seconds
    ASSERT_TRUE(boxes.WaitSeen(1, kRefreshWaitMs));
    EXPECT_EQ(boxes.Seen()[0].text, ErrorText(WSAECONNREFUSED));
    ASSERT_TRUE(boxes.WaitAllClosed(5000));
    Sleep(2000);
    Click(GetDlgItem(program.Dialog(), IDC_SYNC));
    ASSERT_TRUE(boxes.WaitSeen(2, 3000));
    std::string local = program.Text(IDC_LOCAL_TIME);
    Sleep(31000 - 15000);
    EXPECT_EQ(boxes.Seen().size(), 2u) << "the refresh reported the outage again";
    EXPECT_EQ(boxes.MostOpenAtOnce(), 1);
    EXPECT_NE(program.Text(IDC_LOCAL_TIME), local) << "the local clock stopped";
    EXPECT_EQ(program.Text(IDC_NET_TIME), kNetAtStart);
    EXPECT_TRUE(log.RefusedClockSettings().empty());
}

}  // namespace
