// The NTP soak: the real tiqora-ntp.exe, its 对时 pressed at the floor for minutes, first
// against the tests' NTP server giving good replies (this machine's own time, which Wine
// lets the program set), then with nothing at the server's port (each request refused:
// ICMP port unreachable). Every box is closed as a user would, soon after it shows.
//   ntp_soak PRESSES     presses in each of the two spells
// Fails if a press goes unanswered (the server's time in the network field, or an error
// box), if a press past the floor does not ask, if the program crashes or does not end
// cleanly when closed, or if its handles or memory grow over a spell.
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "expected_time.h"
#include "fake_ntp_server.h"
#include "fake_time_server.h"
#include "process_stats.h"
#include "program_driver.h"
#include "resource.h"
#include "run_watch.h"
#include "wait_for.h"

namespace {

// The program asks for 对时 once 16 s have gone by since its last request ended (the
// read-me's floor); a press this long after the last request that reached this machine
// asks, with room for a loaded machine between that moment and the round's end.
const DWORD PRESS_AFTER_MS = 17000;
// A press's answer: a round's 3 s bound, a box shown and closed, and a loaded machine.
const DWORD ANSWER_BOUND_MS = 20000;
const DWORD CLOSE_BOX_AFTER_MS = 200;
// Each spell's samples count from its third press: its first reply, or its first box,
// fills Wine's caches and the program's.
const int WARM_UP_PRESSES = 2;
// What "flat" allows over a spell: a handle kept by each request would be six more over
// the nine presses of the test's spells.
const DWORD HANDLE_GROWTH = 4;
const SIZE_T MEMORY_GROWTH = 2 << 20;

const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";

// The datagrams that came to a UDP port where nothing listens, as Linux counts them (the
// "Udp:" line's NoPorts in /proc/net/snmp, through drive Z:): in a network namespace of
// the run's own, the requests that the refused port got. (Elsewhere others' count too: a
// press could pass on another's datagram, but never fail for one.) -1 if it cannot be read.
long long UdpNoPorts()
{
    FILE* f = fopen("Z:\\proc\\net\\snmp", "rb");
    if (!f)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    // Two "Udp:" lines: the names, then the values, in the same order.
    const size_t names = text.find("\nUdp: ");
    const size_t values = names == std::string::npos ? names : text.find("\nUdp: ", names + 1);
    if (values == std::string::npos)
        return -1;
    auto fields = [&text](size_t at) {
        std::vector<std::string> out;
        const size_t end = text.find('\n', at + 1);
        size_t i = at + 6;
        while (i < end) {
            size_t space = text.find(' ', i);
            if (space == std::string::npos || space > end)
                space = end;
            out.push_back(text.substr(i, space - i));
            i = space + 1;
        }
        return out;
    };
    const std::vector<std::string> name = fields(names), value = fields(values);
    for (size_t i = 0; i < name.size() && i < value.size(); ++i)
        if (name[i] == "NoPorts")
            return atoll(value[i].c_str());
    return -1;
}

// The tests' NTP server, answering each request with this machine's time. A request is
// counted before its reply goes: counted after, on a loaded machine the program could show
// the reply (and the press be judged) while the server's thread waited to count it.
class LiveServer {
public:
    LiveServer()
        : server_([this](const std::string& request, ULONGLONG received, const FakeNtpServer::Send& send) {
              ++served_;
              send(FROM_SERVER, BuildNtpReply(request, NtpReplyFields{}, 0, received, NowTicks()));
          })
    {
    }
    int Served() const { return served_; }

private:
    std::atomic<int> served_{0};
    FakeNtpServer server_;  // last: its thread uses the count
};

// The requests that reached this machine, counted outside the program (the server's count,
// or Linux's at the closed port), and when the count last moved, as often as it is polled.
class Requests {
public:
    // lastAt: when the last request before these came.
    Requests(std::function<long long()> count, DWORD lastAt) : count_(std::move(count)), last_(count_()), at_(lastAt)
    {
    }
    long long Poll()
    {
        const long long now = count_();
        if (now != last_) {
            last_ = now;
            at_ = GetTickCount();
        }
        return now;
    }
    DWORD LastAt() const { return at_; }

private:
    std::function<long long()> count_;
    long long last_;
    DWORD at_;
};

// What one spell saw of the program's handles and memory.
struct Spell : SampleSpan {
    explicit Spell(const char* n) : name(n) {}
    const char* name;
};

// The field shows this machine's time, as China's, within a second either way.
bool ShowsThisMachinesTime(const std::string& field)
{
    const uint32_t now = NowAsServerCount();
    return field == LineFor(now) || field == LineFor(now - 1) || field == LineFor(now + 1);
}

// On Wine a refused datagram's error is WSAECONNREFUSED; Windows gives WSAECONNRESET.
bool IsRefusedText(const std::string& text)
{
    return text == ErrorText(WSAECONNREFUSED) || text == ErrorText(WSAECONNRESET);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || atoi(argv[1]) <= WARM_UP_PRESSES) {
        fprintf(stderr, "usage: ntp_soak PRESSES    (more than %d: each spell's first ones warm up)\n",
                WARM_UP_PRESSES);
        return 2;
    }
    const int presses = atoi(argv[1]);
    const std::string exe = ProgramUnderTest();
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);

    std::optional<LiveServer> server;
    std::optional<RunningProgram> program;
    std::optional<BoxWatcher> boxes;
    std::atomic<const RunningProgram*> started{nullptr};
    RunWatch watch(
        "ntp soak",
        [&] {
            const RunningProgram* p = started;
            return "Linux's count of datagrams to closed UDP ports: " + std::to_string(UdpNoPorts()) + "; " +
                   (p ? p->StateReport() : std::string("the program's dialog has not shown yet"));
        },
        [&] {
            if (const RunningProgram* p = started)
                TerminateProcess(p->Process(), 1);
        });
    // Cheap messages only: the arguments are worked out whatever the outcome, and in no
    // set order. What asks the program for a report is said under an if of its own.
    auto check = [&watch](bool ok, const std::string& what) {
        if (!ok)
            watch.Fail(what);
        return ok;
    };
    watch.Say("tiqora-ntp.exe, " + std::to_string(presses) + " presses of 对时 against a server that answers, then " +
              std::to_string(presses) + " against a port with nothing there, each " +
              std::to_string(PRESS_AFTER_MS / 1000) + " s after the last request; a line a press");
    if (!check(UdpNoPorts() >= 0, "Linux's count of datagrams to closed UDP ports cannot be read from "
                                  "Z:\\proc\\net\\snmp"))
        return 1;

    watch.Waiting("the NTP server to listen", 10000);
    server.emplace();
    watch.Waiting("the program to start and show its dialog", 90000);
    program.emplace(exe);
    if (!program->Dialog()) {
        watch.Fail("the program's dialog did not appear: " + program->StateReport());
        return 1;
    }
    started = &*program;
    watch.Idle();
    boxes.emplace(CLOSE_BOX_AFTER_MS, program->Pid());
    watch.Say("the program runs as process " + std::to_string(program->Pid()));

    Spell spells[2] = {Spell("live server"), Spell("closed port")};
    int clockRefusals = 0, pressed = 0;
    // No request yet: the first press goes at once.
    DWORD lastRequestAt = GetTickCount() - PRESS_AFTER_MS;
    for (int spell = 0; spell < 2; ++spell) {
        const bool live = spell == 0;
        if (!live) {
            watch.Waiting("the NTP server's thread to end", 10000);
            server.reset();
            watch.Idle();
            watch.Say("the NTP server has gone: each request now meets a closed port");
        }
        Requests requests(live ? std::function<long long()>([&server] { return server->Served(); })
                               : std::function<long long()>(UdpNoPorts),
                          lastRequestAt);
        long long afterLast = requests.Poll();
        for (int press = 1; press <= presses; ++press) {
            const std::string name = "对时 " + std::to_string(press) + " of " + std::to_string(presses) + " to the " +
                                     spells[spell].name;
            // The floor, from the last request, whoever made it: the refresh asks too, and
            // may come due at the same moment (after a first failure it asks 16 s on). The
            // count that the press's is told from is the one that found the floor gone by:
            // a refresh's request just before the press puts the press off.
            watch.Waiting("the floor before " + name, PRESS_AFTER_MS + 30000, PRESS_AFTER_MS);
            long long before = 0;
            WaitFor([&] { return before = requests.Poll(), GetTickCount() - requests.LastAt() >= PRESS_AFTER_MS; },
                    PRESS_AFTER_MS + 20000, 20);
            const size_t boxesBefore = boxes->Seen().size();

            watch.Waiting("the answer to " + name, ANSWER_BOUND_MS + 15000);
            const DWORD sent = GetTickCount();
            DWORD error = 0;
            ++pressed;
            if (!program->Sync(ANSWER_BOUND_MS, &error)) {
                watch.Fail("no answer to " + name + " within " + std::to_string(GetTickCount() - sent) +
                           " ms (error " + std::to_string(error) + "); " + program->StateReport());
                break;
            }
            watch.Idle();
            const DWORD answeredIn = GetTickCount() - sent;
            const long long after = requests.Poll();
            const std::string field = program->Text(IDC_NET_TIME);
            const std::vector<SeenBox> seen = boxes->Seen();
            std::vector<std::string> texts;
            for (size_t i = boxesBefore; i < seen.size(); ++i)
                texts.push_back(seen[i].text);

            check(before >= 0 && after >= 0, "the count of requests could not be read");
            check(after > before, name + " made no request");
            std::string answer;
            if (live) {
                check(ShowsThisMachinesTime(field), name + ": the network field shows \"" + field +
                                                        "\", not this machine's time");
                // Wine refuses a setting more than half a second off its clock, which a
                // loaded machine may bring about: that box, and no other.
                for (const std::string& text : texts) {
                    if (text == ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin)
                        ++clockRefusals;
                    else
                        check(false, name + " showed a box: \"" + text + "\"");
                }
                answer = "the server's time, " + field + (texts.empty() ? "" : ", and the box of a refused setting");
            } else {
                check(!texts.empty(), name + " was answered with no box");
                for (const std::string& text : texts)
                    check(IsRefusedText(text), name + ": the box says \"" + text + "\", not that the port refused");
                answer = texts.empty() ? "no box" : "the box \"" + texts.back() + "\"";
            }
            const ProcessSample s = SampleProcess(program->Process(), program->Pid());
            if (press > WARM_UP_PRESSES)
                spells[spell].Add(s);
            watch.Say(std::to_string(watch.SecondsIn()) + " s: " + name + ": " + answer + " in " +
                      std::to_string(answeredIn) + " ms; requests " + std::to_string(before - afterLast) +
                      " since the last press, " + std::to_string(after - before) + " during it; " +
                      std::to_string(s.handles) + " handles, working set " + Kib(s.workingSet) +
                      (press <= WARM_UP_PRESSES ? " (warming up)" : ""));
            afterLast = after;
            if (WaitForSingleObject(program->Process(), 0) != WAIT_TIMEOUT)
                watch.Fail("the program ended by itself: " + program->EndReport());
        }
        lastRequestAt = requests.LastAt();
        if (watch.Failures())
            break;
    }

    watch.Waiting("the program to end when its dialog is closed", 15000);
    PostMessageA(program->Dialog(), WM_CLOSE, 0, 0);
    DWORD code = 99;
    if (!program->WaitExit(10000, &code) || code != 0)
        watch.Fail("the program did not end cleanly when closed: " + program->EndReport());
    watch.Idle();

    watch.Say(std::to_string(watch.SecondsIn()) + " s, " + std::to_string(pressed) + " presses, " +
              std::to_string(boxes->Seen().size()) + " boxes, at most " + std::to_string(boxes->MostOpenAtOnce()) +
              " open at once, " + std::to_string(clockRefusals) + " clock settings refused");
    check(boxes->MostOpenAtOnce() <= 1, "two boxes were open at once");
    for (const Spell& s : spells) {
        if (!s.first) {
            check(false, std::string("the ") + s.name + " spell was too short to sample handles and memory");
            continue;
        }
        watch.Say(std::string("  the ") + s.name + ": handles start " + std::to_string(s.first->handles) + ", end " +
                  std::to_string(s.last->handles) + ", peak " + std::to_string(s.peak->handles) +
                  "; working set start " + Kib(s.first->workingSet) + ", end " + Kib(s.last->workingSet) +
                  ", peak " + Kib(s.peak->workingSet));
        check(s.last->handles <= s.first->handles + HANDLE_GROWTH,
              std::string("the handle count grew over the ") + s.name + " spell");
        check(s.last->workingSet <= s.first->workingSet + MEMORY_GROWTH,
              std::string("the memory grew over the ") + s.name + " spell");
    }

    watch.Waiting("the box watcher's thread to end", 10000);
    boxes.reset();
    watch.Waiting("the NTP server's thread to end", 10000);
    server.reset();
    watch.Waiting("the program's end, ended from here if need be", 15000);
    started = nullptr;
    program.reset();
    watch.Idle();
    WSACleanup();
    watch.Say(watch.Failures() ? "FAILED" : "passed");
    return watch.Failures() ? 1 : 0;
}
