// The fault run: the real program against a server that cycles through every way a
// time server can go wrong, with the sync command given as fast as the program answers
// it, beside the ten-second refresh. Every box is closed as soon as it shows.
//   fault_run SECONDS MIN_QUERIES    runs past SECONDS until it has made MIN_QUERIES
// Fails if the program crashes, ever has two boxes open, shows or sets a time that no
// good reply gave, makes fewer queries than asked, or its handles or memory grow.
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <memory>
#include <set>

#include "box_watcher.h"
#include "expected_time.h"
#include "fake_time_server.h"
#include "process_stats.h"
#include "program_driver.h"
#include "resource.h"
#include "time_convert.h"
#include "wine_log.h"

namespace {

// Good replies give this machine's own time, to the nearest second. A sync with one sets
// the clock to within half a second of itself, in any zone, which Wine allows and does
// quietly: no box, so syncs come fast. Anything else that the program asks the clock for
// shows in Wine's log.
const long OFFSET = 0;
const int REFUSED_EVERY = 1000;       // syncs between spells with no server at all
const int REFUSED_FOR = 10;           // syncs in each such spell
const DWORD SAMPLE_EVERY_MS = 5000;   // handle and memory samples
const DWORD WARM_UP_MS = 15000;       // until Wine's own caches have filled
const DWORD HANDLE_GROWTH = 16;       // what "flat" allows at the end over the start
const SIZE_T MEMORY_GROWTH = 2 << 20;

// The counts the server gave in full, as the field would show them.
class GoodReplies {
public:
    uint32_t Give()
    {
        uint32_t count = NowAsServerCount(true) + OFFSET;
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.insert(LineFor(count));
        return count;
    }
    bool Gave(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.count(line) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> lines_;
};

// One bad behaviour after another, with good replies between them, so that each bad
// one comes after a field that a good one has set. A bad reply is cut from a count two
// days off, which no good reply gives: a field or a clock setting made from any part of
// it shows. The two slow ones (each holds the query for its whole bound) come once in
// a long cycle, or they would be most of the run.
FakeTimeServer::Handler Cycle(GoodReplies* good)
{
    auto n = std::make_shared<std::atomic<int>>(0);
    return [good, n](SOCKET client) {
        const int i = (*n)++;
        auto play = [client](std::vector<ServerStep> steps, ServerEnding ending) { Script(steps, ending)(client); };
        auto fine = [good] { return BigEndian(good->Give()); };
        const std::string bad = BigEndian(NowAsServerCount() + OFFSET + 2 * 86400);
        switch (i % 500) {
        case 250: play({}, END_HOLD); return;                                  // stall
        case 450: play({{0, bad.substr(0, 1)}, {1600, bad.substr(1, 1)},      // drip past the bound
                        {1600, bad.substr(2)}}, END_CLOSE); return;
        case 100: {                                                           // drip in time
            std::string reply = fine();
            play({{0, reply.substr(0, 2)}, {300, reply.substr(2)}}, END_CLOSE);
            return;
        }
        }
        // Each bad one between good ones. Each costs a box, which takes Wine a good
        // tenth of a second to show and close: the good ones keep the pace up.
        switch (i % 40) {
        case 0: play({}, END_CLOSE); break;                                    // close after 0 bytes
        case 8: play({{0, bad.substr(0, 1)}}, END_CLOSE); break;               // ... 1
        case 16: play({{0, bad.substr(0, 2)}}, END_CLOSE); break;              // ... 2
        case 24: play({{0, bad.substr(0, 3)}}, END_CLOSE); break;              // ... 3
        case 32: play({{0, bad.substr(0, 2)}}, END_RESET); break;              // reset
        case 4: play({{0, fine() + "\x01\x02\x03\x04"}}, END_CLOSE); break;   // extra bytes
        case 12: play({{0, fine()}, {20, "garbage\r\n"}}, END_CLOSE); break;  // garbage after it
        default: play({{0, fine()}}, END_CLOSE); break;                        // good
        }
    };
}

// Wine tells another process's working set but not its private bytes.
struct Sample {
    DWORD handles;
    SIZE_T workingSet;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: fault_run SECONDS MIN_QUERIES\n");
        return 2;
    }
    const DWORD runMs = static_cast<DWORD>(atoi(argv[1])) * 1000;
    const int minQueries = atoi(argv[2]);
    const std::string exe = ProgramUnderTest();
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);

    GoodReplies good;
    std::optional<FakeTimeServer> server;
    server.emplace(Cycle(&good));
    WineLog log;
    RunningProgram program(exe);
    HWND dialog = program.Dialog();
    if (!dialog) {
        fprintf(stderr, "fault run: the program's dialog did not appear\n");
        return 1;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, program.Pid());
    BoxWatcher boxes(0, program.Pid());
    const std::string atStart = program.Text(IDC_NET_TIME);

    int failures = 0, syncs = 0, clockSets = 0;
    auto fail = [&failures](const std::string& what) {
        if (++failures <= 20)
            fprintf(stderr, "fault run: %s\n", what.c_str());
    };
    std::optional<Sample> first, last, peak;
    DWORD start = GetTickCount(), nextSample = start + WARM_UP_MS;
    auto refreshes = [&] { return static_cast<int>((GetTickCount() - start) / 10000); };
    auto queries = [&] { return syncs + refreshes(); };
    // For as long as asked, and then until it has made the queries asked for.
    while (GetTickCount() - start < runMs || (queries() < minQueries && GetTickCount() - start < 3 * runMs)) {
        // The sync command, as the button gives it; it returns when the program has
        // dealt with the reply, and its box is closed.
        if (syncs % REFUSED_EVERY == REFUSED_EVERY - REFUSED_FOR)
            server.reset();  // connections are refused now
        else if (syncs % REFUSED_EVERY == 0 && !server)
            server.emplace(Cycle(&good));
        DWORD_PTR result;
        const DWORD sent = GetTickCount();
        if (!SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SYNC, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SYNC)), SMTO_NORMAL, 15000,
                                 &result)) {
            // A time-out (1460) is a program that hangs; a window gone (1400), one that ended.
            const DWORD error = GetLastError(), waited = GetTickCount() - sent;
            fail("the program stopped answering: sync " + std::to_string(syncs + 1) + ", after " +
                 std::to_string(waited) + " ms, error " + std::to_string(error) + ", " +
                 std::to_string((GetTickCount() - start) / 1000) + " s into the run");
            break;
        }
        ++syncs;

        std::string field = program.Text(IDC_NET_TIME);
        if (field != atStart && !good.Gave(field))
            fail("the field shows a time that no good reply gave: " + field);
        for (long ms : log.RefusedClockSettings()) {
            ++clockSets;
            if (labs(ms - OFFSET * 1000) > 1500)
                fail("the clock was set from a bad reply: difference " + std::to_string(ms) + " ms");
        }
        if (boxes.MostOpenAtOnce() > 1)
            fail("two boxes were open at once");

        if (GetTickCount() - nextSample < 0x80000000u) {
            ProcessMemory memory = {};
            MemoryOf(process, &memory);
            Sample s = {HandleCountOf(program.Pid()), memory.workingSet};
            if (!first)
                first = peak = s;
            last = s;
            peak = Sample{std::max(peak->handles, s.handles), std::max(peak->workingSet, s.workingSet)};
            nextSample += SAMPLE_EVERY_MS;
            if ((GetTickCount() - start) / SAMPLE_EVERY_MS % 12 == 0) {
                printf("  %lu s: %d queries, %u boxes, %lu handles, working set %lu KiB\n",
                       static_cast<unsigned long>((GetTickCount() - start) / 1000), queries(),
                       static_cast<unsigned>(boxes.Seen().size()), s.handles,
                       static_cast<unsigned long>(s.workingSet / 1024));
                fflush(stdout);
            }
        }
    }

    DWORD code = 99;
    bool running = !program.WaitExit(0, &code);
    if (!running)
        fail("the program ended by itself: " + program.EndReport());
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    if (running && (!program.WaitExit(5000, &code) || code != 0))
        fail("the program did not end cleanly when closed: " + program.EndReport());

    const int refreshCount = refreshes(), queryCount = syncs + refreshCount;
    printf("fault run: %lu s, %d queries (%d syncs, about %d refreshes), %d clock settings asked for, "
           "%u boxes, at most %d open at once\n",
           static_cast<unsigned long>((GetTickCount() - start) / 1000), queryCount, syncs, refreshCount,
           clockSets, static_cast<unsigned>(boxes.Seen().size()), boxes.MostOpenAtOnce());
    if (first) {
        auto kib = [](SIZE_T b) { return static_cast<unsigned long>(b / 1024); };
        printf("  handles: start %lu, end %lu, peak %lu\n", first->handles, last->handles, peak->handles);
        printf("  working set: start %lu KiB, end %lu KiB, peak %lu KiB\n", kib(first->workingSet),
               kib(last->workingSet), kib(peak->workingSet));
        if (last->handles > first->handles + HANDLE_GROWTH)
            fail("the handle count grew");
        if (last->workingSet > first->workingSet + MEMORY_GROWTH)
            fail("the memory grew");
    } else {
        fail("the run was too short to sample handles and memory");
    }
    if (queryCount < minQueries)
        fail("too few queries: " + std::to_string(queryCount) + " of " + std::to_string(minQueries));
    CloseHandle(process);
    WSACleanup();
    printf("fault run: %s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
