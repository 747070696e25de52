// The window while a silent server is asked: how long the real program's window takes to
// answer a message, and how late its local field shows each second, while its queries
// wait for a server that takes the request and never answers. Three servers, as the
// silent-server tests have them (tests/silent_servers.h): tiqora.exe against one that
// accepts and says nothing and against one whose queue is full (the connect never
// completes), tiqora-ntp.exe against one that swallows every datagram. 对时 is pressed
// whenever the pace lets it ask, so that the program waits for most of the watch:
// tiqora.exe asks at each press, one wait after another; tiqora-ntp.exe waits out its
// 16 s floor after each failed request.
//   silent_bench TIQORA_EXE TIQORA_NTP_EXE SECONDS     one line of figures per server
// Each line: the slowest answer of the watch; the requests that reached the server and the
// time they were waited for; the lateness of the seconds shown while a request waited
// (from its coming to the query's bound), and the seconds skipped or shown again
// anywhere in the watch.
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "field_lateness.h"
#include "program_driver.h"
#include "query_result.h"
#include "silent_servers.h"
#include "wine_log.h"

namespace {

// The pause between two probes of the window's answer.
const DWORD PROBE_PAUSE_MS = 20;
// The longest a probe waits: past the query's bound, so that a window that stops for it shows.
const DWORD PROBE_LIMIT_MS = 15000;
// How much later than a request 对时 is pressed again: tiqora.exe asks at every press, once
// the wait is over; tiqora-ntp.exe only once its 16 s floor has gone by since the failed
// request's end.
const DWORD PRESS_AFTER_WAIT_MS = QUERY_TIMEOUT_MS + 300;
const DWORD PRESS_AFTER_NTP_FLOOR_MS = QUERY_TIMEOUT_MS + 16000 + 500;

struct Row {
    const char* name;
    int program;  // the index of the program on the command line
    std::function<std::unique_ptr<Silence>()> silence;
    DWORD pressAfterMs;
};

const Row ROWS[] = {
    {"accepts_never_sends", 1, [] { return std::make_unique<AcceptsAndSaysNothing>(); }, PRESS_AFTER_WAIT_MS},
    {"never_accepts", 1, [] { return std::make_unique<NeverCompletesTheConnect>(); }, PRESS_AFTER_WAIT_MS},
    {"ntp_never_replies", 2, [] { return std::make_unique<NeverReplies>(); }, PRESS_AFTER_NTP_FLOOR_MS},
};

// The slowest answer of the window, probed from a thread of its own until stopped.
class AnswerProbe {
public:
    explicit AnswerProbe(const RunningProgram& program)
        : thread_([this, &program] {
              while (!stop_) {
                  slowest_ = std::max(slowest_.load(), program.ResponseTimeMs(PROBE_LIMIT_MS));
                  ++probes_;
                  Sleep(PROBE_PAUSE_MS);
              }
          })
    {
    }
    ~AnswerProbe()
    {
        stop_ = true;
        thread_.join();
    }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;
    DWORD Slowest() const { return slowest_; }
    int Probes() const { return probes_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<DWORD> slowest_{0};
    std::atomic<int> probes_{0};
    std::thread thread_;
};

// Whether the tick count lies in the wait of a request that came at one of these.
bool InAWait(const std::vector<DWORD>& requests, DWORD at)
{
    for (DWORD came : requests)
        if (at - came <= QUERY_TIMEOUT_MS)
            return true;
    return false;
}

// The time the requests were waited for within the watch, overlaps counted once.
DWORD WaitedMs(const std::vector<DWORD>& requests, DWORD watchEnd)
{
    DWORD waited = 0, coveredTo = 0;
    bool any = false;
    for (DWORD came : requests) {
        DWORD from = any && static_cast<LONG>(coveredTo - came) > 0 ? coveredTo : came;
        DWORD to = std::min(came + QUERY_TIMEOUT_MS, watchEnd);
        if (static_cast<LONG>(to - from) > 0)
            waited += to - from;
        coveredTo = to;
        any = true;
    }
    return waited;
}

void Measure(const Row& row, const std::string& program, DWORD watchMs)
{
    std::unique_ptr<Silence> silence = row.silence();
    RunningProgram running(WindowsPath(program));
    if (!running.Dialog() || !WaitForTheFieldToTick(running, 10000)) {
        printf("%s failed: no dialog with a ticking field\n", row.name);
        return;
    }
    LocalFieldWatch field(running);
    std::vector<long long> lateInWaits;
    std::vector<SecondShown> shown;
    std::vector<DWORD> requests;
    int requestsBefore = silence->Requests();
    DWORD lastPress = 0;
    bool pressed = false;
    AnswerProbe probe(running);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < watchMs && !field.Broken()) {
        Sleep(1);
        SecondShown second;
        if (field.Look(&second))
            shown.push_back(second);
        const DWORD now = GetTickCount();
        for (int n = silence->Requests(); requestsBefore < n; ++requestsBefore)
            requests.push_back(now);
        // 对时, as its button gives it, once the last request or press is far enough behind.
        const DWORD last = requests.empty() ? lastPress : std::max(lastPress, requests.back());
        if (!pressed || now - last > row.pressAfterMs) {
            running.PostSync();
            lastPress = now;
            pressed = true;
        }
    }
    const DWORD end = GetTickCount();
    const DWORD slowest = probe.Slowest();
    if (field.Broken()) {
        printf("%s failed: the field showed no clock line\n", row.name);
        return;
    }
    for (const SecondShown& second : shown)
        if (InAWait(requests, second.seenAt))
            lateInWaits.push_back(second.lateMs);
    printf("%s worst_answer_ms=%lu probes=%d requests=%u waited_ms=%lu %s skipped=%d repeated=%d seconds=%u "
           "seconds_in_waits=%u\n",
           row.name, static_cast<unsigned long>(slowest), probe.Probes(), static_cast<unsigned>(requests.size()),
           static_cast<unsigned long>(WaitedMs(requests, end)), LatenessFigures(lateInWaits).c_str(), field.Skipped(),
           field.Repeated(), static_cast<unsigned>(shown.size()), static_cast<unsigned>(lateInWaits.size()));
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: silent_bench TIQORA_EXE TIQORA_NTP_EXE SECONDS\n");
        return 2;
    }
    const DWORD watchMs = static_cast<DWORD>(atoi(argv[3])) * 1000;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    for (const Row& row : ROWS)
        Measure(row, argv[row.program], watchMs);
    WSACleanup();
    return 0;
}
