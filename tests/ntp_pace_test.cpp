// tiqora-ntp.exe's network time on a real dialog, against the tests' own NTP server: how
// often the server is asked, how a sync between requests is answered, and what each
// kiss-o'-death and a server with no time to give bring.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "expected_time.h"
#include "fake_ntp_server.h"
#include "fake_time_server.h"
#include "network_time.h"
#include "plain_dialog.h"
#include "resource.h"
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

// A server that answers each request as told, and notes when each came.
class CountingServer {
public:
    explicit CountingServer(std::vector<NtpScriptStep> steps)
        : server_([this, script = NtpScript(std::move(steps))](const std::string& request, ULONGLONG received,
                                                              const FakeNtpServer::Send& send) {
              {
                  std::lock_guard<std::mutex> lock(mutex_);
                  arrivals_.push_back(GetTickCount());
              }
              script(request, received, send);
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

NtpScriptStep Good(LONGLONG aheadMs) { return {0, FROM_SERVER, NtpReplyFields{}, aheadMs}; }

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
    // Waits until ms have gone since the tick count since.
    static void WaitUntil(DWORD since, DWORD ms)
    {
        ASSERT_TRUE(WaitFor([&] { return GetTickCount() - since >= ms; }, ms + 1000));
    }

    HWND dialog_ = nullptr;
    WineLog log_;
};

// 对时 pressed again and again for longer than the floor: the server sees two requests,
// at least 16 s apart, and every press sets the clock (Wine refuses each setting here,
// an hour off, and says by how much): between the requests, from the last reply advanced
// by the time gone since, true to the second.
TEST_F(NtpPaceTest, SyncsPressedOftenAskTheServerOnceIn16Seconds)
{
    CountingServer server({Good(kHourMs)});
    BoxWatcher boxes(50);
    const DWORD start = GetTickCount();
    int presses = 0;
    // Past the floor, and on until the second request has come (a loaded machine may be
    // slow to answer a press), but never into a third floor.
    auto pressOn = [&] {
        DWORD gone = GetTickCount() - start;
        return gone < kFloorMs + 2500 || (server.Arrivals().size() < 2 && gone < 2 * kFloorMs);
    };
    while (pressOn()) {
        SyncClock(dialog_);
        ++presses;
        ASSERT_TRUE(boxes.WaitSeen(presses, 10000)) << "press " << presses << " went unanswered";
        ASSERT_TRUE(boxes.WaitAllClosed(10000));
        Sleep(200);
    }
    std::vector<DWORD> arrivals = server.Arrivals();
    ASSERT_EQ(arrivals.size(), 2u) << "in " << presses << " presses over " << GetTickCount() - start << " ms";
    EXPECT_GE(arrivals[1] - arrivals[0], kFloorMs - 500) << "two requests within the floor";
    std::vector<long> refused = log_.RefusedClockSettings();
    ASSERT_EQ(refused.size(), static_cast<size_t>(presses)) << "a press did not set the clock";
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_NEAR(refused[i], kHourMs, 1000) << "press " << i + 1;
    for (const SeenBox& box : boxes.Seen())
        EXPECT_EQ(box.text, ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin);
}

// The clock is set to the millisecond: a server an hour and a quarter of a second ahead
// brings a setting 3,600,250 ms ahead of Wine's clock, give or take the round trip.
TEST_F(NtpPaceTest, ASyncSetsTheClockToTheMillisecond)
{
    CountingServer server({Good(kHourMs + 250)});
    BoxWatcher boxes;
    SyncClock(dialog_);
    ASSERT_TRUE(boxes.WaitSeen(1, 10000));
    std::vector<long> refused = log_.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NEAR(refused[0], kHourMs + 250, 150);
}

// The refresh between requests shows the last reply advanced by the time gone since: the
// second the server's clock is in now, with no request.
TEST_F(NtpPaceTest, TheRefreshBetweenRequestsShowsTheTimeGoneOn)
{
    CountingServer server({Good(kHourMs)});
    BoxWatcher boxes;
    RefreshNetworkTime(dialog_);
    ASSERT_EQ(server.Requests(), 1u);
    const DWORD first = GetTickCount();
    WaitUntil(first, 3000);
    const uint32_t before = NowAsServerCount() + 3600;
    RefreshNetworkTime(dialog_);
    const uint32_t after = NowAsServerCount() + 3600;
    EXPECT_EQ(server.Requests(), 1u) << "a request within the floor";
    const std::string field = Field();
    EXPECT_TRUE(field == LineFor(before) || field == LineFor(after)) << field << ", not " << LineFor(before);
    EXPECT_TRUE(boxes.Seen().empty());
}

// A request that failed answers every sync within the floor with its own box, and asks
// nothing more; once the floor has passed a sync asks again.
TEST_F(NtpPaceTest, AFailedRequestAnswersTheSyncsWithinTheFloor)
{
    CountingServer server({});  // takes every request and never answers
    BoxWatcher boxes;
    SyncClock(dialog_);
    const DWORD failed = GetTickCount();
    SyncClock(dialog_);
    SyncClock(dialog_);
    ASSERT_TRUE(boxes.WaitSeen(3, 10000)) << "a sync within the floor went unanswered";
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    EXPECT_EQ(server.Requests(), 1u);
    for (const SeenBox& box : boxes.Seen())
        EXPECT_EQ(box.text, ErrorText(WSAETIMEDOUT));
    WaitUntil(failed, kFloorMs + 500);
    SyncClock(dialog_);
    EXPECT_EQ(server.Requests(), 2u) << "no request once the floor had passed";
    EXPECT_EQ(Field(), kSentinel);
    EXPECT_TRUE(log_.RefusedClockSettings().empty());
}

// The order of the answers: after the floor a sync asks afresh, and its failure is its
// answer; a sync right after it is answered by the last good reply (20 s old), advanced.
TEST_F(NtpPaceTest, ASyncAfterAFailureTakesTheLastGoodReply)
{
    std::atomic<bool> answer{true};
    std::mutex mutex;
    int requests = 0;
    FakeNtpServer server([&](const std::string& request, ULONGLONG received, const FakeNtpServer::Send& send) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++requests;
        }
        if (answer)
            send(FROM_SERVER, BuildNtpReply(request, NtpReplyFields{}, kHourMs, received, NowTicks()));
    });
    BoxWatcher boxes;
    SyncClock(dialog_);
    const DWORD good = GetTickCount();
    answer = false;
    WaitUntil(good, kFloorMs + 500);
    SyncClock(dialog_);  // asks, and times out
    SyncClock(dialog_);  // within the floor: the good reply, 20 s on
    ASSERT_TRUE(boxes.WaitSeen(3, 10000));
    ASSERT_TRUE(boxes.WaitAllClosed(10000));
    std::vector<SeenBox> seen = boxes.Seen();
    const std::string refusedText = ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin;
    EXPECT_EQ(seen[0].text, refusedText);
    EXPECT_EQ(seen[1].text, ErrorText(WSAETIMEDOUT));
    EXPECT_EQ(seen[2].text, refusedText);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(requests, 2);
    std::vector<long> refused = log_.RefusedClockSettings();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NEAR(refused[1], kHourMs, 1000) << "the last good reply was not advanced by the time gone since";
}

// What a server that gives no time brings: its own box, the clock untouched, the field
// as it was; and when the next request may go. RATE doubles the floor, DENY and RSTR end
// the requests for good; a server that has no time (LI 3, an unknown kiss) is asked
// again after the floor.
struct KissCase {
    const char* name;
    int leap;
    int stratum;
    const char* referenceId;
    const char* text;
    bool asksAfterTheFloor;  // after 16 s
    bool asksAfterTwice;     // after 32 s
};

const char kUnsynchronized[] = "时间服务器自己的时钟尚未同步，没有可以给出的时间，本机时间没有更改。\n请稍后再对时。";
const char kRate[] = "时间服务器要求本程序减少询问的次数，本程序已放慢询问。\n请稍后再对时。";
const char kDenied[] = "时间服务器拒绝为本机提供时间，本程序在重新启动之前不再向它询问。\n请稍后重新启动本程序再对时。";

const KissCase kKisses[] = {
    {"Rate", 0, 0, "RATE", kRate, false, true},
    {"Deny", 0, 0, "DENY", kDenied, false, false},
    {"Restricted", 0, 0, "RSTR", kDenied, false, false},
    {"AnUnknownKiss", 0, 0, "XYZW", kUnsynchronized, true, true},
    {"LeapIndicator3", 3, 2, "GPS", kUnsynchronized, true, true},
};

class KissTest : public NtpPaceTest, public testing::WithParamInterface<KissCase> {};

TEST_P(KissTest, HasItsBoxAndItsPace)
{
    const KissCase& c = GetParam();
    NtpReplyFields fields;
    fields.leap = c.leap;
    fields.stratum = c.stratum;
    fields.referenceId = c.referenceId;
    CountingServer server({{0, FROM_SERVER, fields, kHourMs}});
    BoxWatcher boxes;
    SyncClock(dialog_);
    const DWORD first = GetTickCount();
    ASSERT_EQ(server.Requests(), 1u);
    WaitUntil(first, kFloorMs + 500);
    SyncClock(dialog_);
    EXPECT_EQ(server.Requests(), c.asksAfterTheFloor ? 2u : 1u) << "after the floor";
    if (c.asksAfterTwice && !c.asksAfterTheFloor) {
        WaitUntil(first, 2 * kFloorMs + 500);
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
