// The fault run: the real program against a server that cycles through every way a
// time server can go wrong, with the sync command given as fast as the program answers
// it, beside the ten-second refresh. Every box is closed as soon as it shows.
//   fault_run SECONDS MIN_QUERIES    runs past SECONDS until it has made MIN_QUERIES
// Fails if the program crashes, ever has two boxes open, shows or sets a time that no
// good reply gave, makes fewer queries than asked, or its handles or memory grow. Every
// line goes to stdout at once: one every five seconds on how far it has come, and a wait
// past its bound (an answer, the program's start or end, a thread's) ends the run with a
// FAILED line that names it.
#include <winsock2.h>

#include <algorithm>
#include <atomic>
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
#include "run_watch.h"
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
const DWORD PROGRESS_EVERY_MS = 5000; // a line, with a sample of handles and memory
const DWORD WARM_UP_MS = 15000;       // until Wine's own caches have filled
const DWORD SYNC_BOUND_MS = 15000;    // a query's 3 s, a box, and room for a loaded machine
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

// What the server has done so far, for the run's lines: read on other threads.
struct ServerLog {
    std::atomic<int> connections{0};
    std::atomic<const char*> last{"none yet"};  // the behaviour of the latest connection
    std::atomic<bool> listening{false};
};

// One bad behaviour after another, with good replies between them, so that each bad
// one comes after a field that a good one has set. A bad reply is cut from a count two
// days off, which no good reply gives: a field or a clock setting made from any part of
// it shows. The two slow ones (each holds the query for its whole bound) come once in
// a long cycle, or they would be most of the run.
FakeTimeServer::Handler Cycle(GoodReplies* good, ServerLog* heard)
{
    auto n = std::make_shared<std::atomic<int>>(0);
    return [good, heard, n](SOCKET client) {
        const int i = (*n)++;
        ++heard->connections;
        auto play = [client, heard](const char* what, std::vector<ServerStep> steps, ServerEnding ending) {
            heard->last = what;
            Script(steps, ending)(client);
        };
        auto fine = [good] { return BigEndian(good->Give()); };
        const std::string bad = BigEndian(NowAsServerCount() + OFFSET + 2 * 86400);
        switch (i % 500) {
        case 250: play("a stall", {}, END_HOLD); return;
        case 450: play("a drip past the bound", {{0, bad.substr(0, 1)}, {1600, bad.substr(1, 1)},
                        {1600, bad.substr(2)}}, END_CLOSE); return;
        case 100: {
            std::string reply = fine();
            play("a drip in time", {{0, reply.substr(0, 2)}, {300, reply.substr(2)}}, END_CLOSE);
            return;
        }
        }
        // Each bad one between good ones. Each costs a box, which takes Wine a good
        // tenth of a second to show and close: the good ones keep the pace up.
        switch (i % 40) {
        case 0: play("a close after 0 bytes", {}, END_CLOSE); break;
        case 8: play("a close after 1 byte", {{0, bad.substr(0, 1)}}, END_CLOSE); break;
        case 16: play("a close after 2 bytes", {{0, bad.substr(0, 2)}}, END_CLOSE); break;
        case 24: play("a close after 3 bytes", {{0, bad.substr(0, 3)}}, END_CLOSE); break;
        case 32: play("a reset after 2 bytes", {{0, bad.substr(0, 2)}}, END_RESET); break;
        case 4: play("a good reply with extra bytes", {{0, fine() + "\x01\x02\x03\x04"}}, END_CLOSE); break;
        case 12: play("a good reply with garbage after it", {{0, fine()}, {20, "garbage\r\n"}}, END_CLOSE); break;
        default: play("a good reply", {{0, fine()}}, END_CLOSE); break;
        }
    };
}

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
    ServerLog heard;
    std::optional<FakeTimeServer> server;
    std::optional<RunningProgram> program;
    std::optional<BoxWatcher> boxes;
    // Read by the watch's thread while the run waits: set once the program is there.
    std::atomic<const RunningProgram*> started{nullptr};
    RunWatch watch(
        "fault run",
        [&] {
            std::string report = std::string("the time server ") +
                                 (heard.listening ? "listens" : "is away (connections are refused)") + ", " +
                                 std::to_string(heard.connections) + " connections so far, the latest " +
                                 heard.last.load() + "; ";
            const RunningProgram* p = started;
            return report + (p ? p->StateReport() : std::string("the program's dialog has not shown yet"));
        },
        [&] {
            if (const RunningProgram* p = started)
                TerminateProcess(p->Process(), 1);
        });
    int failures = 0;
    auto fail = [&](const std::string& what) {
        // The first few: one fault can repeat at every sync.
        if (++failures <= 20)
            watch.Fail(what);
    };
    watch.Say("tiqora.exe against a server that cycles through its faults, for " + std::to_string(runMs / 1000) +
              " s and at least " + std::to_string(minQueries) + " queries; a line every " +
              std::to_string(PROGRESS_EVERY_MS / 1000) + " s");

    watch.Waiting("the time server to listen", 10000);
    server.emplace(Cycle(&good, &heard));
    heard.listening = true;
    WineLog log;
    // The driver waits up to a minute for the dialog; starting the program has no bound of
    // its own (under Wine 10 it goes through ShellExecuteEx's "runas").
    watch.Waiting("the program to start and show its dialog", 90000);
    program.emplace(exe);
    if (!program->Dialog()) {
        fail("the program's dialog did not appear: " + program->StateReport());
        watch.Say("FAILED");
        return 1;
    }
    started = &*program;
    watch.Idle();
    HWND dialog = program->Dialog();
    boxes.emplace(0, program->Pid());
    const std::string atStart = program->Text(IDC_NET_TIME);
    watch.Say("the program runs as process " + std::to_string(program->Pid()) + "; its network field shows \"" +
              atStart + "\"");

    int syncs = 0, clockSets = 0;
    SampleSpan samples;
    const DWORD start = GetTickCount();
    DWORD nextProgress = start + PROGRESS_EVERY_MS;
    auto refreshes = [&] { return static_cast<int>((GetTickCount() - start) / 10000); };
    auto queries = [&] { return syncs + refreshes(); };
    // For as long as asked, and then until it has made the queries asked for.
    while (GetTickCount() - start < runMs || (queries() < minQueries && GetTickCount() - start < 3 * runMs)) {
        if (syncs % REFUSED_EVERY == REFUSED_EVERY - REFUSED_FOR) {
            // A handler may hold a connection for its whole hold, 10 s.
            watch.Waiting("the time server's thread to end, for a spell of refused connections", 20000);
            server.reset();
            heard.listening = false;
        } else if (syncs % REFUSED_EVERY == 0 && !server) {
            watch.Waiting("the time server to listen again", 10000);
            server.emplace(Cycle(&good, &heard));
            heard.listening = true;
        }
        // The sync command, as the button gives it; it returns when the program has
        // dealt with the reply, and its box is closed. The watch's bound is a backstop
        // for a send that the platform does not end at its own.
        const std::string sync = "对时 number " + std::to_string(syncs + 1);
        watch.Waiting("the answer to " + sync, SYNC_BOUND_MS + 15000);
        const DWORD sent = GetTickCount();
        DWORD error = 0;
        if (!program->Sync(SYNC_BOUND_MS, &error)) {
            // A time-out (1460) is a program that hangs; a window gone (1400), one that ended.
            const DWORD waited = GetTickCount() - sent;
            fail("no answer to " + sync + " within " + std::to_string(waited) + " ms (error " +
                 std::to_string(error) + "), " + std::to_string((GetTickCount() - start) / 1000) +
                 " s into the run; the time server's latest connection: " + heard.last.load() + "; " +
                 program->StateReport());
            break;
        }
        watch.Idle();
        ++syncs;

        std::string field = program->Text(IDC_NET_TIME);
        if (field != atStart && !good.Gave(field))
            fail("the field shows a time that no good reply gave: " + field);
        for (long ms : log.RefusedClockSettings()) {
            ++clockSets;
            if (labs(ms - OFFSET * 1000) > 1500)
                fail("the clock was set from a bad reply: difference " + std::to_string(ms) + " ms");
        }
        if (boxes->MostOpenAtOnce() > 1)
            fail("two boxes were open at once");

        if (GetTickCount() - nextProgress < 0x80000000u) {
            nextProgress += PROGRESS_EVERY_MS;
            std::string line = std::to_string((GetTickCount() - start) / 1000) + " s: " + std::to_string(queries()) +
                               " queries (" + std::to_string(syncs) + " 对时), " +
                               std::to_string(boxes->Seen().size()) + " boxes";
            if (GetTickCount() - start >= WARM_UP_MS) {
                const ProcessSample s = SampleProcess(program->Process(), program->Pid());
                samples.Add(s);
                line += ", " + std::to_string(s.handles) + " handles, working set " + Kib(s.workingSet);
            } else {
                line += ", warming up";
            }
            watch.Say(line + "; the server's latest connection: " + heard.last.load());
        }
    }

    DWORD code = 99;
    bool running = !program->WaitExit(0, &code);
    if (!running)
        fail("the program ended by itself: " + program->EndReport());
    watch.Waiting("the program to end when its dialog is closed", 15000);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    if (running && (!program->WaitExit(5000, &code) || code != 0))
        fail("the program did not end cleanly when closed: " + program->EndReport());

    const int refreshCount = refreshes(), queryCount = syncs + refreshCount;
    const std::vector<SeenBox> seen = boxes->Seen();
    watch.Say(std::to_string((GetTickCount() - start) / 1000) + " s, " + std::to_string(queryCount) + " queries (" +
              std::to_string(syncs) + " syncs, about " + std::to_string(refreshCount) + " refreshes), " +
              std::to_string(clockSets) + " clock settings asked for, " + std::to_string(seen.size()) +
              " boxes, at most " + std::to_string(boxes->MostOpenAtOnce()) + " open at once");
    if (const auto& first = samples.first) {
        const auto& last = samples.last;
        const auto& peak = samples.peak;
        watch.Say("  handles: start " + std::to_string(first->handles) + ", end " + std::to_string(last->handles) +
                  ", peak " + std::to_string(peak->handles));
        watch.Say("  working set: start " + Kib(first->workingSet) + ", end " + Kib(last->workingSet) + ", peak " +
                  Kib(peak->workingSet));
        if (last->handles > first->handles + HANDLE_GROWTH)
            fail("the handle count grew");
        if (last->workingSet > first->workingSet + MEMORY_GROWTH)
            fail("the memory grew");
    } else {
        fail("the run was too short to sample handles and memory");
    }
    if (queryCount < minQueries)
        fail("too few queries: " + std::to_string(queryCount) + " of " + std::to_string(minQueries));

    // Each thread's end, and the program's, under the watch too.
    watch.Waiting("the box watcher's thread to end", 10000);
    boxes.reset();
    watch.Waiting("the time server's thread to end", 20000);
    server.reset();
    watch.Waiting("the program's end, ended from here if need be", 15000);
    started = nullptr;
    program.reset();
    watch.Idle();
    WSACleanup();
    watch.Say(failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
