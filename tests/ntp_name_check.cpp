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
//                    messages and its local field ticks all the while
//   silent-lookup-closed  the same lookup: a close while 对时's query waits for it ends the
//                    program at once, with exit code 0 and no box
//   relookup         the name gives only a refusing address; once 对时 has been refused,
//                    the runner (asked on stdout, answering on stdin) makes the name give
//                    chronyd's: a later query looks it up again and shows the time
//   late-lookup      the name's first lookup finds no such name; the first refresh's own
//                    lookup answers 2.5 s into its query, with the silent address: too
//                    late for a reply, so the refresh gets the lookup's time-out box and
//                    sends nothing (the runner counts what the address got); 对时 then
//                    asks that address at once and gets the time-out of its request
//   late-refused     the same, but the lookup answers 1.9 s into the refresh's query with a
//                    refusing address and then the silent one: the first is asked, and once
//                    it has refused too little of the bound is left for the second, which is
//                    sent nothing (the runner counts); the box is the refusal's
//   ipv6-only        the name's one address is IPv6, where chronyd serves a clock an hour
//                    ahead: 对时 shows its time and asks for it to be set, to the millisecond
//   ipv4-dead        an IPv4 address that refuses, then an IPv6 one that answers (the
//                    system told to put IPv4 first): 对时 as in ipv6-only, within one bound
//   ipv6-dead        an IPv6 address that refuses, then an IPv4 one that answers: the same
//   both-live        both families answer: 对时 as in ipv6-only, and only the system's first
//                    address is asked (the runner counts each)
//   ipv6-literal     a build for the address ::1 itself, no name: 对时 as in ipv6-only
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
#include "window_watch.h"

namespace {

const char kNoAddress[] = "请检查网络连接与域名解析（DNS）设置后再对时。";
const char kRunAsAdmin[] = "请以管理员身份运行本程序后再对时。";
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
// How soon a close is to end the program (the runner's windows are in Wine's desktop).
const DWORD kCloseEndsWithinMs = 1000;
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

// What the program's lookup gets: getaddrinfo over both families, in the system's order,
// each address as text.
std::vector<std::string> GetaddrinfoAddresses(const char* name)
{
    std::vector<std::string> addresses;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST] = "";
        if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0)
            addresses.push_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> items;
    for (size_t at = 0, comma; at <= list.size(); at = comma + 1) {
        comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        items.push_back(list.substr(at, comma - at));
    }
    return items;
}

// The resolver files give the name these addresses, and the platform's lookup puts the
// first of the list first: otherwise the row tests nothing. What the lookup gave, in its
// order.
std::vector<std::string> CheckLookups(const char* name, const std::string& expected)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        Check(false, "Winsock starts");
        return {};
    }
    const std::vector<std::string> info = GetaddrinfoAddresses(name);
    printf("%s: getaddrinfo %s\n", name, Join(info).c_str());
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return Join(v);
    };
    const std::vector<std::string> want = Split(expected);
    Check(sorted(info) == sorted(want), "the lookup gives " + expected);
    // Wine 10 was seen to give the same addresses in another order from one lookup to the
    // next: the rows hold either way (see each), and say which they met.
    if (Join(info) != expected)
        printf("this lookup did not keep the order %s\n", expected.c_str());
    WSACleanup();
    return info;
}

// The name, and what the resolver files give it at the start and once changed.
struct Lookup {
    const char* name;
    std::string addresses;  // empty: nothing (the lookup never answers)
    std::string later;
};

// chronyd serves this machine's clock, or one an hour ahead: the field shows it, to the second.
void CheckServerTime(const RunningProgram& program, uint32_t aheadSeconds = 0)
{
    const uint32_t now = NowAsServerCount() + aheadSeconds;
    const std::string field = program.Text(IDC_NET_TIME);
    printf("the network field shows %s (the server's clock: %s)\n", field.c_str(), LineFor(now).c_str());
    Check(field == LineFor(now) || field == LineFor(now - 1) || field == LineFor(now + 1),
          "it is the server's time, to the second");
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

// 对时, which is to show the server's time (its clock that far ahead) within one query's
// bound.
void SyncShowsTheServersTime(const RunningProgram& program, uint32_t aheadSeconds = 0)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    const DWORD pressed = GetTickCount();
    program.PostSync();
    const bool shown = WaitFor([&] { return program.Text(IDC_NET_TIME) != atStart; }, kEventWaitMs);
    const DWORD took = GetTickCount() - pressed;
    printf("the field %s %lu ms after the press\n", shown ? "showed a time" : "still showed no time", took);
    Check(shown && took <= kQueryBoundMs, "对时 shows the time within one query's bound");
    if (shown)
        CheckServerTime(program, aheadSeconds);
}

void RefusedSync(RunningProgram& program, WineLog& log, const BoxWatcher& boxes, const Lookup&)
{
    SyncShowsTheServersTime(program);
    Check(program.WaitIdle(kEventWaitMs), "the sync ended");
    Check(boxes.Seen().empty() && OpenMessageBoxes(program.Pid()).empty(),
          "no box" + (boxes.Seen().empty() ? std::string() : " (it said: " + boxes.Seen()[0].text + ")"));
    Check(log.RefusedClockSettings().empty(), "Wine allowed the setting: within half a second of its clock");
}

void RefusedRefresh(RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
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
void SilentFirst(RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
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

// The window's watch: every second in its turn, an answer at every probe.
void CheckTheWindowWentOn(const WindowWatchReport& seen, DWORD watchedMs)
{
    printf("the window's watch: %s\n", Describe(seen).c_str());
    Check(seen.faults.empty(), "the local field showed each second in its turn");
    Check(seen.slowestAnswerMs < WINDOW_ANSWER_LIMIT_MS, "the window answered at every probe");
    Check(seen.vouchedTicks >= static_cast<int>(watchedMs / 1000) - 2, "the local field ticked all along");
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
void SilentLookup(RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
{
    const DWORD started = GetTickCount();
    const std::string expected = ErrorText(WSAETIMEDOUT) + "\n" + kNoAddress;
    const std::string atStart = program.Text(IDC_NET_TIME);
    Probe probe(program);
    WindowWatch watch(program);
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
    CheckTheWindowWentOn(watch.Stop(), GetTickCount() - started);
    Check(program.Text(IDC_NET_TIME) == atStart, "the network field shows no time");
}

// A close while 对时's query waits for a lookup that never answers: the program ends at
// once, with exit code 0 and no box, its window going on until then.
void SilentLookupClosed(RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
{
    WindowWatch watch(program);
    const DWORD pressed = GetTickCount();
    program.PostSync();
    // Well inside the query's 3 s: the wait is under way.
    Sleep(1500);
    Check(boxes.Seen().empty(), "no box while the lookup is waited for");
    CheckTheWindowWentOn(watch.Stop(), GetTickCount() - pressed);
    const DWORD closed = GetTickCount();
    PostMessageA(program.Dialog(), WM_CLOSE, 0, 0);
    DWORD code = 99;
    const bool ended = program.WaitExit(kEventWaitMs, &code);
    const DWORD took = GetTickCount() - closed;
    printf("the program ended %lu ms after the close, with exit code %lu\n", took, code);
    Check(ended && code == 0, "the close ends the program with exit code 0");
    Check(took <= kCloseEndsWithinMs, "at once, not at the query's bound");
    Check(boxes.Seen().empty(), "no box came after the close");
}

void Relookup(RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup& lookup)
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

void LateLookup(RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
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

// The late lookup gives a refusing address, then the silent one, with less than a second
// of the refresh's bound left once the first has refused: the runner counts that the
// silent one got nothing. Where the lookup's answer came too late for the first as well,
// the box is the lookup's time-out.
void LateRefused(RunningProgram& program, WineLog&, const BoxWatcher& boxes, const Lookup&)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    if (!boxes.WaitSeen(1, kFirstRefreshMs + kQueryBoundMs)) {
        Check(false, "the first refresh gets a box");
        return;
    }
    const std::string text = boxes.Seen()[0].text;
    if (text == ErrorText(WSAETIMEDOUT) + "\n" + kNoAddress)
        printf("the lookup answered too late for the first address too\n");
    else
        Check(IsRefusal(text), "the first address's refusal (it says: " + text + ")");
    Check(program.Text(IDC_NET_TIME) == atStart, "the network field shows no time");
}

// The server an hour ahead, reached over the row's families: 对时 shows its time within one
// query's bound and asks Wine to set the clock an hour ahead, to the millisecond (Wine
// refuses, and says by how much); the one box is that refusal's.
const uint32_t kServerAheadSeconds = 3600;
// The round's own error, its round trip on loopback, with room for a loaded machine.
const long kSetWithinMs = 100;

void SyncFromTheHourAhead(RunningProgram& program, WineLog& log, const BoxWatcher& boxes, const Lookup&)
{
    SyncShowsTheServersTime(program, kServerAheadSeconds);
    if (!boxes.WaitSeen(1, kEventWaitMs)) {
        Check(false, "the refused setting gets its box");
        return;
    }
    Check(boxes.Seen()[0].text == ErrorText(ERROR_PRIVILEGE_NOT_HELD) + "\n" + kRunAsAdmin,
          "the one box is the refused setting's (it says: " + boxes.Seen()[0].text + ")");
    const std::vector<long> refused = log.RefusedClockSettings();
    if (refused.size() != 1) {
        Check(false, "one setting asked for, not " + std::to_string(refused.size()));
        return;
    }
    printf("the setting asked for was %ld ms off this machine's clock\n", refused[0]);
    Check(labs(refused[0] - static_cast<long>(kServerAheadSeconds) * 1000) <= kSetWithinMs,
          "the clock set to the server's time, to the millisecond");
}

struct Row {
    const char* name;
    void (*run)(RunningProgram&, WineLog&, const BoxWatcher&, const Lookup&);
    DWORD closeBoxesAfterMs;
};

const Row kRows[] = {
    {"refused-sync", RefusedSync, 200},
    {"refused-refresh", RefusedRefresh, 200},
    {"silent-first", SilentFirst, kNeverCloseMs},
    {"silent-lookup", SilentLookup, 200},
    {"silent-lookup-closed", SilentLookupClosed, 200},
    {"relookup", Relookup, kNeverCloseMs},
    {"late-lookup", LateLookup, kNeverCloseMs},
    {"late-refused", LateRefused, kNeverCloseMs},
    {"ipv6-only", SyncFromTheHourAhead, 200},
    {"ipv4-dead", SyncFromTheHourAhead, 200},
    {"ipv6-dead", SyncFromTheHourAhead, 200},
    {"both-live", SyncFromTheHourAhead, 200},
    {"ipv6-literal", SyncFromTheHourAhead, 200},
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
