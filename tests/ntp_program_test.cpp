// The real tiqora-ntp.exe, started as a user starts it (under Wine 10, with a limited
// token, as an administrator's programs run under UAC), against the tests' own NTP server:
// 对时 starts the program again with the full token only where the server may be asked at
// once, since the new instance asks as soon as it shows. Under Wine 8, whose tokens are
// all full, nothing here asks for the right: the tests skip.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "box_watcher.h"
#include "expected_time.h"
#include "fake_ntp_server.h"
#include "program_driver.h"
#include "resource.h"
#include "tiqora_config.h"
#include "wait_for.h"
#include "wine_log.h"

static_assert(NTP_PORT == TEST_NTP_PORT, "the program under test asks the tests' own NTP server");

namespace {

const char kDenied[] = "时间服务器拒绝为本机提供时间，本程序在重新启动之前不再向它询问。\n请稍后重新启动本程序再对时。";
const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";
const char kWaitBefore[] = "为了不过于频繁地询问时间服务器，请在 ";
const char kWaitAfter[] = " 秒后再对时。";
const LONGLONG kHourMs = 3600 * 1000;
// RFC 4330's least time between two requests to a server.
const DWORD kRfcFloorMs = 15000;
// The first refresh comes ten seconds after the start; room for a loaded machine.
const DWORD kFirstRequestWaitMs = 30000;
const DWORD kEventWaitMs = 15000;
// How long another instance is given to show where none should.
const DWORD kNoInstanceWaitMs = 5000;

// The tests' NTP server, answering every request with the same fields on a clock an hour
// ahead (Wine refuses such a setting, and says by how much), noting when each came.
class Server {
public:
    explicit Server(NtpReplyFields fields)
        : server_([this, fields](const std::string& request, ULONGLONG received, const FakeNtpServer::Send& send) {
              {
                  std::lock_guard<std::mutex> lock(mutex_);
                  arrivals_.push_back(GetTickCount());
              }
              send(FROM_SERVER, BuildNtpReply(request, fields, kHourMs, received, NowTicks()));
          })
    {
    }
    std::vector<DWORD> Arrivals() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    size_t Requests() const { return Arrivals().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<DWORD> arrivals_;
    FakeNtpServer server_;
};

// The program with the token a double-click gives, or null where that token is full.
std::unique_ptr<RunningProgram> StartLimited()
{
    auto program = std::make_unique<RunningProgram>(ProgramUnderTest(), StartToken::AsUser);
    if (!program->Dialog() || ElevationTypeOf(program->Process()) != TokenElevationTypeLimited)
        return nullptr;
    return program;
}

// The seconds a wait box asks for, or -1 where the text is no such box's.
int WaitSecondsOf(const std::string& text)
{
    const std::string before = kWaitBefore, after = kWaitAfter;
    if (text.compare(0, before.size(), before) != 0 || text.size() < before.size() + after.size() ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
        return -1;
    return atoi(text.substr(before.size(), text.size() - before.size() - after.size()).c_str());
}

// After DENY, the refusal's box answers 对时, and no other instance starts: the server
// sees one request in all, the first refresh's.
TEST(NtpElevation, AfterDenySyncGetsTheRefusalAndNoRestart)
{
    Server server({.stratum = 0, .referenceId = "DENY"});
    std::unique_ptr<RunningProgram> limited = StartLimited();
    if (!limited)
        GTEST_SKIP() << "the program's token is not a limited one here (Wine 8 gives every process a full token)";
    BoxWatcher boxes(200, limited->Pid());
    ASSERT_TRUE(WaitFor([&] { return server.Requests() == 1; }, kFirstRequestWaitMs)) << "no first refresh";
    ASSERT_TRUE(boxes.WaitSeen(1, kEventWaitMs)) << "the refresh did not tell of the refusal";
    EXPECT_EQ(boxes.Seen()[0].text, kDenied);
    ASSERT_TRUE(boxes.WaitAllClosed(kEventWaitMs));
    limited->PostSync();
    ASSERT_TRUE(boxes.WaitSeen(2, kEventWaitMs)) << "对时 went unanswered";
    EXPECT_EQ(boxes.Seen()[1].text, kDenied);
    EXPECT_EQ(WaitForAnotherInstance(limited->Dialog(), kNoInstanceWaitMs), nullptr) << "the program started again";
    EXPECT_EQ(server.Requests(), 1u) << "a request after DENY";
}

// Within the floor of the first refresh's request, 对时 says how long to wait and starts
// nothing; pressed again once that has gone by, it starts the full instance, whose sync
// is the server's second request, no sooner than the floor after the first.
TEST(NtpElevation, WithinTheFloorTheRestartWaitsForIt)
{
    Server server({});
    WineLog log;
    std::unique_ptr<RunningProgram> limited = StartLimited();
    if (!limited)
        GTEST_SKIP() << "the program's token is not a limited one here (Wine 8 gives every process a full token)";
    BoxWatcher boxes(200, limited->Pid());
    ASSERT_TRUE(WaitFor([&] { return server.Requests() == 1; }, kFirstRequestWaitMs)) << "no first refresh";
    limited->PostSync();
    ASSERT_TRUE(boxes.WaitSeen(1, kEventWaitMs)) << "对时 went unanswered";
    const DWORD answered = GetTickCount();
    const int seconds = WaitSecondsOf(boxes.Seen()[0].text);
    EXPECT_GE(seconds, 1) << boxes.Seen()[0].text;
    EXPECT_LE(seconds, 16) << boxes.Seen()[0].text;
    EXPECT_EQ(WaitForAnotherInstance(limited->Dialog(), kNoInstanceWaitMs), nullptr) << "the program started again";
    EXPECT_EQ(server.Requests(), 1u);
    ASSERT_TRUE(boxes.WaitAllClosed(kEventWaitMs));

    // Once the time the box gave has gone by.
    ASSERT_TRUE(WaitFor([&] { return GetTickCount() - answered >= static_cast<DWORD>(seconds) * 1000 + 500; },
                        (seconds + 5) * 1000));
    limited->PostSync();
    HWND full = WaitForAnotherInstance(limited->Dialog(), 60000);
    ASSERT_NE(full, nullptr) << "no second instance showed";
    DWORD pid = 0;
    GetWindowThreadProcessId(full, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(process, nullptr) << GetLastError();
    BoxWatcher fullBoxes(INFINITE, pid);
    EXPECT_TRUE(fullBoxes.WaitSeen(1, kEventWaitMs)) << "the full instance did not sync";
    if (!fullBoxes.Seen().empty()) {
        EXPECT_EQ(fullBoxes.Seen()[0].text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
    }
    const std::vector<DWORD> arrivals = server.Arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - arrivals[0], kRfcFloorMs) << "two requests closer than the floor";
    EXPECT_EQ(log.RefusedClockSettings().size(), 1u) << "the full instance did not set the clock";
    PostMessageW(full, WM_CLOSE, 0, 0);
    for (HWND box : OpenMessageBoxes(pid))
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitForSingleObject(process, kEventWaitMs);
    TerminateProcess(process, 1);
    CloseHandle(process);
}

}  // namespace
