// Runs tiqora-ntp.exe built for a name that only the test's own resolver files know
// (tests/ntp_names.py makes them, in namespaces of its own) and checks what a user sees,
// one row of that runner's table a run:
//   ntp_name_check ROW NAME [ADDR,... [LATER,...]]
// with TIQORA_EXE naming the program, built for NAME. ADDR,... is what the resolver
// files give for the name, in their order, and LATER,... what they give once changed:
// the check first makes sure that each of the platform's lookups gives them so, the dead
// address first, or the row would test nothing.
// The rows:
//   refused-sync     the first address refuses, the second is chronyd: 对时 at once sets
//                    the clock from the second within one query's bound, without a box
//   refused-refresh  the same name: the first refresh shows the server's time, no box
//   silent-first     the first address drops every request, the second is chronyd: 对时
//                    gets the time-out box; a later query asks the second address, the
//                    field shows its time and the program closes the box
//   silent-lookup    the name's lookup never answers: each 对时 gets the box of a lookup
//                    that timed out within the query's bound, and the dialog answers
//                    messages all the while
//   relookup         the name gives only a refusing address; once 对时 has been refused,
//                    the runner (asked on stdout, answering on stdin) makes the name give
//                    chronyd's: a later query looks it up again and shows the time
//   late-lookup      the name's first lookup finds no such name; the first refresh's own
//                    lookup answers 2.5 s into its query, with the silent address: too
//                    late for a reply, so the refresh gets the lookup's time-out box and
//                    sends nothing (the runner counts what the address got); 对时 then
//                    asks that address at once and gets the time-out of its request
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "box_watcher.h"
#include "check_lines.h"
#include "expected_time.h"
#include "fake_time_server.h"
#include "program_driver.h"
#include "resource.h"
#include "wait_for.h"
#include "wine_log.h"

namespace {

const char kNoAddress[] = "请检查网络连接与域名解析（DNS）设置后再对时。";
// A query's 3 s bound, with room for a loaded machine.
const DWORD kQueryBoundMs = 5000;
// Longer than that bound, so that a dialog held for a whole query still passes, but not
// for a lookup's own time-out (30 s in the silent row).
const DWORD kHeldMs = 4000;
// The first refresh comes ten seconds after the start.
const DWORD kFirstRefreshMs = 15000;
// A query after a failed one: the refresh after the 16 s back-off, with a refresh's
// 10 s and room for a loaded machine.
const DWORD kLaterQueryMs = 45000;
// The same, where the address comes from a new lookup: one made at the next query, or
// one made at the failure itself, before the runner's change, which then waits for the
// query after that one (the back-off doubled, 32 s).
const DWORD kRelookupMs = 70000;
// A box that the check leaves for the program to close.
const DWORD kNeverCloseMs = 600000;
const DWORD kEventWaitMs = 15000;
// No request within 16 s of the last one (RFC 4330's 15 s, and a second for the tick).
const DWORD kFloorMs = 16000;
// glibc's longest wait for a name server, which the runner's resolv.conf asks for.
const DWORD kLookupTimeoutMs = 30000;

std::string Join(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text.empty() ? "(none)" : text;
}

std::vector<std::string> HostentAddresses(const hostent* host)
{
    std::vector<std::string> addresses;
    if (host && host->h_addrtype == AF_INET)
        for (char** a = host->h_addr_list; *a; ++a)
            addresses.push_back(inet_ntoa(*reinterpret_cast<const in_addr*>(*a)));
    return addresses;
}

// What the program's lookup of today gets: WSAAsyncGetHostByName, answered to a window.
std::vector<std::string> AsyncAddresses(const char* name)
{
    static char buffer[MAXGETHOSTSTRUCT];
    HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const UINT done = WM_APP + 1;
    std::vector<std::string> addresses;
    if (window && WSAAsyncGetHostByName(window, done, name, buffer, sizeof buffer)) {
        MSG message;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kEventWaitMs) {
            if (PeekMessageA(&message, window, done, done, PM_REMOVE)) {
                if (WSAGETASYNCERROR(message.lParam) == 0)
                    addresses = HostentAddresses(reinterpret_cast<const hostent*>(buffer));
                break;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
        }
    }
    if (window)
        DestroyWindow(window);
    return addresses;
}

std::vector<std::string> GetaddrinfoAddresses(const char* name)
{
    std::vector<std::string> addresses;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, "123", &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next)
        addresses.push_back(inet_ntoa(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr));
    freeaddrinfo(found);
    return addresses;
}

// The resolver files give the name these addresses in this order, through each of the
// platform's lookups that a program may use: otherwise the row tests nothing.
void CheckLookups(const char* name, const std::string& expected)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        Check(false, "Winsock starts");
        return;
    }
    const std::vector<std::string> byName = HostentAddresses(gethostbyname(name));
    const std::vector<std::string> async = AsyncAddresses(name);
    const std::vector<std::string> info = GetaddrinfoAddresses(name);
    printf("%s: gethostbyname %s, WSAAsyncGetHostByName %s, getaddrinfo %s\n", name, Join(byName).c_str(),
           Join(async).c_str(), Join(info).c_str());
    // Wine 8 keeps the file's order; Wine 10 was seen to give the same addresses in
    // another order from one lookup to the next. The rows hold either way (see each).
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return Join(v);
    };
    std::vector<std::string> want;
    for (size_t at = 0, comma; at <= expected.size(); at = comma + 1) {
        comma = expected.find(',', at);
        if (comma == std::string::npos)
            comma = expected.size();
        want.push_back(expected.substr(at, comma - at));
    }
    Check(sorted(byName) == sorted(want) && sorted(async) == sorted(want) && sorted(info) == sorted(want),
          "each lookup gives " + expected);
    if (Join(byName) != expected || Join(async) != expected || Join(info) != expected)
        printf("this platform's lookups do not keep the file's order\n");
    WSACleanup();
}

// The name, and what the resolver files give it at the start and once changed.
struct Lookup {
    const char* name;
    std::string addresses;  // empty: nothing (the lookup never answers)
    std::string later;
};

// chronyd serves this machine's clock: the field shows it, to the second.
void CheckServerTime(const RunningProgram& program)
{
    const uint32_t now = NowAsServerCount();
    const std::string field = program.Text(IDC_NET_TIME);
    printf("the network field shows %s (this machine: %s)\n", field.c_str(), LineFor(now).c_str());
    Check(field == LineFor(now) || field == LineFor(now - 1) || field == LineFor(now + 1),
          "it is the server's time, this machine's clock, to the second");
}

// Waits for box n (counted from 1: the first after the press) and says how long after the
// press it came.
bool BoxAfter(const BoxWatcher& boxes, size_t n, DWORD since, const std::string& expectedText)
{
    if (!boxes.WaitSeen(n, kEventWaitMs)) {
        Check(false, "a box comes");
        return false;
    }
    const DWORD took = GetTickCount() - since;
    printf("a box came %lu ms after the press\n", took);
    Check(took <= kQueryBoundMs, "within the query's 3 s bound");
    const std::string text = boxes.Seen()[n - 1].text;
    Check(text == expectedText, "its text is the expected one (it says: " + text + ")");
    return true;
}

// On Wine a refused datagram's error is WSAECONNREFUSED; Windows gives WSAECONNRESET.
bool IsRefusal(const std::string& text)
{
    return text == ErrorText(WSAECONNREFUSED) || text == ErrorText(WSAECONNRESET);
}

// The time comes from the live address after a failure, and the program closes its box.
void LaterQueryShowsTheTime(const RunningProgram& program, const std::string& atStart, DWORD withinMs)
{
    const DWORD start = GetTickCount();
    const bool shown = WaitFor([&] { return program.Text(IDC_NET_TIME) != atStart; }, withinMs);
    printf("the field %s %lu ms later\n", shown ? "showed a time" : "still showed no time", GetTickCount() - start);
    Check(shown, "a later query shows the time");
    if (!shown)
        return;
    CheckServerTime(program);
    Check(WaitFor([&] { return OpenMessageBoxes(program.Pid()).empty(); }, kEventWaitMs),
          "the program closed its box");
}

void RefusedSync(const RunningProgram& program, WineLog& log, const BoxWatcher& boxes, const Lookup&)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    const DWORD pressed = GetTickCount();
    program.PostSync();
    const bool shown = WaitFor([&] { return program.Text(IDC_NET_TIME) != atStart; }, kEventWaitMs);
    const DWORD took = GetTickCount() - pressed;
    printf("the field %s %lu ms after the press\n", shown ? "showed a time" : "still showed no time", took);
    Check(shown && took <= kQueryBoundMs, "对时 shows the time within one query's bound");
    if (shown)
        CheckServerTime(program);
    Check(program.WaitIdle(kEventWaitMs), "the sync ended");
    Check(boxes.Seen().empty() && OpenMessageBoxes(program.Pid()).empty(),
          "no box" + (boxes.Seen().empty() ? std::string() : " (it said: " + boxes.Seen()[0].text + ")"));
    Check(log.RefusedClockSettings().empty(), "Wine allowed the setting: within half a second of its clock");
}

void RefusedRefresh(const RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    Check(WaitFor([&] { return program.Text(IDC_NET_TIME) != atStart; }, kFirstRefreshMs),
          "the first refresh shows a time");
    CheckServerTime(program);
    Check(boxes.Seen().empty(),
          "no box" + (boxes.Seen().empty() ? std::string() : " (it said: " + boxes.Seen()[0].text + ")"));
}

// Where the lookup gave the silent address first: the time-out's box, then the live
// address's time. Where the platform gave the live one first (Wine 10 may), the time at once.
void SilentFirst(const RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    const DWORD pressed = GetTickCount();
    program.PostSync();
    WaitFor([&] { return !boxes.Seen().empty() || program.Text(IDC_NET_TIME) != atStart; }, kEventWaitMs);
    if (boxes.Seen().empty() && program.Text(IDC_NET_TIME) != atStart) {
        printf("the program's lookup gave the live address first\n");
        CheckServerTime(program);
        return;
    }
    if (BoxAfter(boxes, 1, pressed, ErrorText(WSAETIMEDOUT)))
        LaterQueryShowsTheTime(program, atStart, kLaterQueryMs);
}

// Asks the dialog, from a thread of its own, to answer a message, again and again, and
// keeps the longest wait.
class Probe {
public:
    explicit Probe(const RunningProgram& program)
        : thread_([this, &program] {
              while (!stop_) {
                  longest_ = std::max<DWORD>(longest_, program.ResponseTimeMs(kEventWaitMs));
                  Sleep(50);  // the probes' pace
              }
          })
    {
    }
    DWORD Stop()
    {
        stop_ = true;
        thread_.join();
        return longest_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<DWORD> longest_{0};
    std::thread thread_;
};

// The lookup that the program started with its window never answers; glibc gives it up
// only after the resolver's 30 s. The second press comes past the 16 s floor after the
// first query, so that it asks afresh, and still within those 30 s: the lookup is still
// under way, and the runner sees whether the query started another.
void SilentLookup(const RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
{
    const DWORD started = GetTickCount();
    const std::string expected = ErrorText(WSAETIMEDOUT) + "\n" + kNoAddress;
    const std::string atStart = program.Text(IDC_NET_TIME);
    Probe probe(program);
    DWORD lastBox = 0;
    for (int press = 1; press <= 2; ++press) {
        if (press == 2) {
            WaitFor([&] { return GetTickCount() - lastBox >= kFloorMs + 1000; }, kFloorMs + 2000);
            Check(GetTickCount() - started < kLookupTimeoutMs - 3000, "the second press comes while the lookup runs");
        }
        const size_t before = boxes.Seen().size();
        const DWORD pressed = GetTickCount();
        program.PostSync();
        if (!BoxAfter(boxes, before + 1, pressed, expected))
            break;
        lastBox = GetTickCount();
        Check(boxes.WaitAllClosed(kEventWaitMs), "the box closes");
    }
    const DWORD longest = probe.Stop();
    printf("the dialog took at most %lu ms to answer a message\n", longest);
    Check(longest <= kHeldMs, "the dialog was never held past the query's bound");
    Check(program.Text(IDC_NET_TIME) == atStart, "the network field shows no time");
}

void Relookup(const RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup& lookup)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    const DWORD pressed = GetTickCount();
    program.PostSync();
    if (!boxes.WaitSeen(1, kEventWaitMs)) {
        Check(false, "对时 gets a box");
        return;
    }
    printf("box 1 came %lu ms after the press\n", GetTickCount() - pressed);
    Check(IsRefusal(boxes.Seen()[0].text), "a refusal's box (it says: " + boxes.Seen()[0].text + ")");
    // The runner now gives the name the live address, in the same hosts file.
    printf("names: give the name its live address\n");
    fflush(stdout);
    char answer[64] = "";
    Check(fgets(answer, sizeof answer, stdin) && strncmp(answer, "given", 5) == 0, "the runner changed the hosts file");
    CheckLookups(lookup.name, lookup.later);
    LaterQueryShowsTheTime(program, atStart, kRelookupMs);
}

void LateLookup(const RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    if (!boxes.WaitSeen(1, kFirstRefreshMs + kQueryBoundMs)) {
        Check(false, "the first refresh gets a box");
        return;
    }
    const std::string text = boxes.Seen()[0].text;
    Check(text == ErrorText(WSAETIMEDOUT) + "\n" + kNoAddress, "the lookup's time-out box (it says: " + text + ")");
    // At once: 对时 comes within the refresh's poll and the floor alike, which counts only
    // requests that went.
    const DWORD pressed = GetTickCount();
    program.PostSync();
    BoxAfter(boxes, 2, pressed, ErrorText(WSAETIMEDOUT));
    Check(program.Text(IDC_NET_TIME) == atStart, "the network field shows no time");
}

struct Row {
    const char* name;
    void (*run)(const RunningProgram&, WineLog&, const BoxWatcher&, const Lookup&);
    DWORD closeBoxesAfterMs;
};

const Row kRows[] = {
    {"refused-sync", RefusedSync, 200},
    {"refused-refresh", RefusedRefresh, 200},
    {"silent-first", SilentFirst, kNeverCloseMs},
    {"silent-lookup", SilentLookup, 200},
    {"relookup", Relookup, kNeverCloseMs},
    {"late-lookup", LateLookup, kNeverCloseMs},
};

}  // namespace

int main(int argc, char** argv)
{
    const Row* row = nullptr;
    for (const Row& r : kRows)
        if (argc >= 3 && strcmp(argv[1], r.name) == 0)
            row = &r;
    if (!row || argc > 5) {
        fprintf(stderr, "usage: TIQORA_EXE=PROGRAM ntp_name_check ROW NAME [ADDR,... [LATER,...]]\n");
        return 2;
    }
    const Lookup lookup{argv[2], argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : ""};
    // Before the program: a lookup that never answers would hold this check, not it.
    if (!lookup.addresses.empty())
        CheckLookups(lookup.name, lookup.addresses);
    WineLog log;
    RunningProgram program(ProgramUnderTest());
    if (!program.Dialog()) {
        fprintf(stderr, "%s: the program's dialog did not appear\n", row->name);
        return 1;
    }
    {
        BoxWatcher boxes(row->closeBoxesAfterMs, program.Pid());
        row->run(program, log, boxes, lookup);
    }
    // A box that a failed row left for the program to close would stand in the close's way.
    for (HWND box : OpenMessageBoxes(program.Pid()))
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    PostMessageA(program.Dialog(), WM_CLOSE, 0, 0);
    DWORD code = 99;
    Check(program.WaitExit(kEventWaitMs, &code) && code == 0, "the program ends with exit code 0");
    // Said in so many words: a run ended under it by Wine may still give exit code 0.
    printf("%s: %s\n", row->name, AnyCheckFailed() ? "FAILED" : "passed");
    return AnyCheckFailed() ? 1 : 0;
}
