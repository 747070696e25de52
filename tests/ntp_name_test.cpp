// tiqora-ntp.exe's server given by name, on a real dialog: a name that resolves is asked
// at its address; one that does not gets the error box with the platform's text for the
// lookup and the advice line. Built once for each name of the table in CMakeLists.txt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include <windows.h>
#include <tlhelp32.h>

#include "box_watcher.h"
#include "expected_time.h"
#include "fake_ntp_server.h"
#include "network_time.h"
#include "plain_dialog.h"
#include "query_result.h"
#include "resource.h"
#include "tiqora_config.h"
#include "utf8_text.h"
#include "wait_for.h"
#include "wine_log.h"

namespace {

const char kNoAddress[] = "请检查网络连接与域名解析（DNS）设置后再对时。";
const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";

// The source's hidden window, which holds what it knows.
BOOL CALLBACK FindSourceWindow(HWND window, LPARAM found)
{
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (lstrcmpW(cls, L"Tiqora.NtpSource") == 0)
        *reinterpret_cast<HWND*>(found) = window;
    return TRUE;
}

HWND SourceWindow()
{
    HWND source = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindSourceWindow, reinterpret_cast<LPARAM>(&source));
    return source;
}

// The tests' NTP server, an hour ahead of this machine (Wine refuses such a setting, and
// says by how much), counting the requests.
struct HourAheadServer {
    std::atomic<int> requests{0};
    FakeNtpServer server{[this](const std::string& request, ULONGLONG received, const FakeNtpServer::Send& send) {
        ++requests;
        send(FROM_SERVER, BuildNtpReply(request, NtpReplyFields{}, 3600 * 1000, received, NowTicks()));
    }};
};

class NtpNameTest : public testing::Test {
protected:
    void SetUp() override
    {
        dialog_ = CreatePlainMainDialog();
        ASSERT_NE(dialog_, nullptr);
        SetDlgItemTextA(dialog_, IDC_NET_TIME, "unchanged");
        StartNetworkTime(dialog_);
    }
    void TearDown() override
    {
        EndNetworkTime(dialog_);
        DestroyWindow(dialog_);
    }
    HWND dialog_ = nullptr;
    WineLog log_;
};

// localhost: the server on 127.0.0.1 is asked, and the sync sets the clock to its time
// (an hour ahead: Wine refuses, and says by how much). The sync comes at once after the
// start, while the lookup may still be under way.
TEST_F(NtpNameTest, ANameThatResolvesIsAsked)
{
    if (strcmp(NTP_SERVER, "localhost") != 0)
        GTEST_SKIP() << "this build's server is " << NTP_SERVER;
    HourAheadServer server;
    BoxWatcher boxes;
    SyncClock(dialog_);
    ASSERT_TRUE(boxes.WaitSeen(1, 10000));
    EXPECT_EQ(server.requests, 1);
    std::vector<long> refused = log_.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NEAR(refused[0], 3600 * 1000, 1000);
}

// The threads of this process, by their ids.
std::set<DWORD> ThreadsOfThisProcess()
{
    std::set<DWORD> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            threads.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return threads;
}

// Runs the thread's messages as the dialog's loop does until every thread that has come
// since those given has ended (the lookup's, once its answer is in); false if one still
// runs after the bound.
bool PumpUntilNewThreadsEnd(const std::set<DWORD>& before, DWORD timeoutMs)
{
    return WaitFor([&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        for (DWORD thread : ThreadsOfThisProcess())
            if (!before.count(thread))
                return false;
        return true;
    }, timeoutMs);
}

// As in the program, where the first refresh comes ten seconds after the start: the
// lookup that the window started has answered, on its own thread, before any query; a
// sync after that takes its answer, asks the server once and sets the clock (Wine refuses
// it, an hour off), and no box tells of a failure.
TEST(NtpNameAnswered, TheLookupsAnswerServesTheFirstQuery)
{
    if (strcmp(NTP_SERVER, "localhost") != 0)
        GTEST_SKIP() << "this build's server is " << NTP_SERVER;
    WineLog log;
    HourAheadServer server;
    BoxWatcher boxes;
    HWND dialog = CreatePlainMainDialog();
    ASSERT_NE(dialog, nullptr);
    ScopedDialog ends(dialog);
    const std::set<DWORD> before = ThreadsOfThisProcess();
    StartNetworkTime(dialog);  // the lookup starts
    ASSERT_TRUE(PumpUntilNewThreadsEnd(before, 10000)) << "the lookup's thread did not end";
    SyncClock(dialog);
    ASSERT_TRUE(boxes.WaitSeen(1, 10000));
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    EXPECT_EQ(server.requests, 1);
    std::vector<long> refused = log.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NEAR(refused[0], 3600 * 1000, 1000);
    for (const SeenBox& box : boxes.Seen())
        EXPECT_EQ(box.text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
}

// What another thread sends the dialog while a query waits for the lookup: the query's
// wait answers it, as the window must (a sent message is taken before any posted one, so
// it comes while the lookup is still under way). A close there frees nothing that the
// wait still uses, and the query then asks nothing, shows nothing and sets nothing; a
// click on 对时 there starts no second request, and is answered once the query is done.
struct SentCase {
    const char* name;
    UINT message;
    bool toTheButton;
    int requests;
    size_t settings;
};

void PrintTo(const SentCase& c, std::ostream* os)
{
    *os << c.name;
}

class SentWhileWaitingTest : public testing::TestWithParam<SentCase> {};

TEST_P(SentWhileWaitingTest, IsAnsweredWithoutASecondRequest)
{
    if (strcmp(NTP_SERVER, "localhost") != 0)
        GTEST_SKIP() << "this build's server is " << NTP_SERVER;
    const SentCase& c = GetParam();
    WineLog log;
    HourAheadServer server;
    HWND dialog = CreateMainDialogThatSyncs();
    ASSERT_NE(dialog, nullptr);
    StartNetworkTime(dialog);  // the lookup starts
    BoxWatcher boxes;
    HWND target = c.toTheButton ? GetDlgItem(dialog, IDC_SYNC) : dialog;
    // Sent from another thread, and left in this one's queue of sent messages.
    std::thread other([&] { SendNotifyMessageW(target, c.message, 0, 0); });
    other.join();
    const DWORD start = GetTickCount();
    SyncClock(dialog);
    const DWORD waited = GetTickCount() - start;
    // What was posted meanwhile (the click's own turn) runs in the dialog's loop.
    std::vector<long> refused;
    auto settled = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        for (long ms : log.RefusedClockSettings())
            refused.push_back(ms);
        return refused.size() >= c.settings;
    };
    EXPECT_TRUE(WaitFor(settled, 10000)) << "a click went unanswered";
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    settled();
    EXPECT_EQ(server.requests, c.requests);
    EXPECT_EQ(refused.size(), c.settings);
    for (const SeenBox& box : boxes.Seen())
        EXPECT_EQ(box.text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin) << "a box but for the clock";
    if (c.settings == 0) {
        EXPECT_TRUE(boxes.Seen().empty());
        // The wait ends with the close, and never waits on for the rest of the bound.
        EXPECT_LT(waited, QUERY_TIMEOUT_MS - 1000) << "the wait went on past the close";
    }
    // What the source holds stays until the dialog's windows go, as the wait may still use it.
    EXPECT_NE(SourceWindow(), nullptr) << "the source went before the dialog";
    EndNetworkTime(dialog);
    DestroyWindow(dialog);
    EXPECT_EQ(SourceWindow(), nullptr) << "the source outlived the dialog";
}

const SentCase kSent[] = {
    {"Close", WM_CLOSE, false, 0, 0},
    {"ClickOnSync", BM_CLICK, true, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Messages, SentWhileWaitingTest, testing::ValuesIn(kSent),
                         [](const testing::TestParamInfo<SentCase>& info) { return info.param.name; });

// Where 对时 starts another instance in this one's place (a limited token), a click that
// another thread sends while the refresh's query waits for the lookup starts nothing
// then: it comes again once the query has ended, and by then the other instance would
// ask within the floor of the refresh's request, so the box says how long to wait.
TEST(SyncElsewhereWhileWaiting, ComesAgainAfterTheQuery)
{
    if (strcmp(NTP_SERVER, "localhost") != 0)
        GTEST_SKIP() << "this build's server is " << NTP_SERVER;
    HourAheadServer server;
    int restarts = 0;
    HWND dialog = CreateMainDialogThatSyncsElsewhere(&restarts);
    ASSERT_NE(dialog, nullptr);
    ScopedDialog ends(dialog);
    StartNetworkTime(dialog);  // the lookup starts
    BoxWatcher boxes;
    std::thread other([&] { SendNotifyMessageW(GetDlgItem(dialog, IDC_SYNC), BM_CLICK, 0, 0); });
    other.join();
    RefreshNetworkTime(dialog);
    EXPECT_EQ(restarts, 0) << "the other instance was started while the query waited";
    EXPECT_EQ(server.requests, 1);
    // The click's own turn, in the dialog's loop.
    auto answered = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return !boxes.Seen().empty();
    };
    ASSERT_TRUE(WaitFor(answered, 10000)) << "the click went unanswered";
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    const std::string text = boxes.Seen()[0].text;
    EXPECT_TRUE(text == "为了不过于频繁地询问时间服务器，请在 16 秒后再对时。" ||
                text == "为了不过于频繁地询问时间服务器，请在 15 秒后再对时。")
        << text;
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(server.requests, 1);
}

// A name that no resolver knows: the box names the lookup's failure as the platform does
// (the code this test's own blocking lookup gets), with the advice, and nothing is asked.
TEST_F(NtpNameTest, ANameThatDoesNotResolveGetsTheBox)
{
    if (strcmp(NTP_SERVER, "no-such-host.invalid") != 0)
        GTEST_SKIP() << "this build's server is " << NTP_SERVER;
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    ASSERT_EQ(gethostbyname(NTP_SERVER), nullptr) << NTP_SERVER << " resolves here";
    const DWORD code = WSAGetLastError();
    WSACleanup();
    std::atomic<int> requests{0};
    FakeNtpServer server([&](const std::string&, ULONGLONG, const FakeNtpServer::Send&) { ++requests; });
    BoxWatcher boxes;
    SyncClock(dialog_);
    ASSERT_TRUE(boxes.WaitSeen(1, 10000));
    EXPECT_EQ(boxes.Seen()[0].text, ErrorText(code) + "\n" + kNoAddress);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(WindowText(GetDlgItem(dialog_, IDC_NET_TIME)), "unchanged");
    EXPECT_TRUE(log_.RefusedClockSettings().empty());
}

}  // namespace
