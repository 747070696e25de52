// One session with a copy of the program, for the DLL search check: the first refresh,
// one 对时 (under a limited token, the program starts itself with the full token, which
// syncs) and the help box of the instance that is left, each waited for until it has
// happened, then the dialog closed. Prints the ids of the program's processes as Wine's
// traces give them, and "session: passed" once every step was seen. With --ntp, the
// program is the NTP one, and the tests' NTP server answers it. With --start, only the
// program's start: whether its dialog shows or the program ends first (a DLL that it took for
// a system one, and that lacks the functions it imports, ends it so); then it is closed.
//   dll_session [--ntp | --start] PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "box_watcher.h"
#include "fake_ntp_server.h"
#include "fake_time_server.h"
#include "program_driver.h"
#include "resource.h"

namespace {

const DWORD kRefreshWaitMs = 30000;  // the first refresh comes ten seconds after the start
const DWORD kEventWaitMs = 15000;
const DWORD kStartWaitMs = 60000;
// The NTP program starts itself with the full token only once its floor has passed since
// its last request (the new instance asks at once); a second for the rounding.
const DWORD kNtpFloorMs = 16000 + 1000;
// An hour ahead: the sync asks for a clock setting that Wine refuses, and its box shows.
const LONGLONG kAheadMs = 3600 * 1000;

bool failed = false;

bool Check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "session: %s\n", what);
        failed = true;
    }
    return ok;
}

// Ends the program: its dialog closes as the user closes it, else it is ended.
void End(HWND dialog, HANDLE process)
{
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, kEventWaitMs) != WAIT_OBJECT_0) {
        Check(false, "the program did not end when its dialog was closed");
        TerminateProcess(process, 1);
        WaitForSingleObject(process, kEventWaitMs);
    }
}

// One session with the program: the first refresh, one 对时 (under a limited token, the
// program starts itself with the full token, which syncs), and the help box of the
// instance that is left, each waited for until it has happened. Returns the ids of the
// program's processes.
// asked(n) waits until the server has been asked n times in all. A sync in the process
// that answered the refresh asks again where the program keeps no floor (the Time
// Protocol's); the NTP program's comes within its 16 s floor, from the last reply, and
// only its box tells it. Under a limited token, the sync comes floorMs after the refresh.
std::set<DWORD> RunSession(const std::string& exe, const std::function<bool(int, DWORD)>& asked,
                           bool syncAsksAgain, DWORD floorMs)
{
    std::set<DWORD> pids;
    RunningProgram program(exe, StartToken::AsUser);
    pids.insert(program.Pid());
    Check(program.Dialog() != nullptr, "the program did not show");
    if (!program.Dialog())
        return pids;
    BoxWatcher boxes(100, program.Pid());
    Check(asked(1, kRefreshWaitMs), "no refresh");
    const DWORD refreshed = GetTickCount();
    if (ElevationTypeOf(program.Process()) == TokenElevationTypeLimited)
        WaitFor([&] { return GetTickCount() - refreshed >= floorMs; }, floorMs + kEventWaitMs);

    program.PostSync();
    HWND dialog = program.Dialog();
    HANDLE process = program.Process();
    HANDLE full = nullptr;
    if (ElevationTypeOf(program.Process()) == TokenElevationTypeLimited) {
        // The full instance, which takes this one's place.
        HWND other = WaitForAnotherInstance(program.Dialog(), kStartWaitMs);
        if (!Check(other != nullptr, "no instance with the full token showed"))
            return pids;
        DWORD pid = 0;
        GetWindowThreadProcessId(other, &pid);
        pids.insert(pid);
        full = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
        Check(full != nullptr, "the full instance cannot be opened");
        dialog = other;
        process = full;
        DWORD code = 0;
        Check(program.WaitExit(kEventWaitMs, &code), "the limited instance did not end");
    }
    // The sync: its query, and the box that tells of Wine's refusal to set the clock.
    BoxWatcher syncBoxes(100, full ? GetProcessId(full) : 0);
    BoxWatcher& watcher = full ? syncBoxes : boxes;
    if (full || syncAsksAgain)
        Check(asked(2, kEventWaitMs), "no sync");
    Check(watcher.WaitSeen(1, kEventWaitMs), "the sync's box did not show");
    Check(watcher.WaitAllClosed(kEventWaitMs), "a box stayed open");

    size_t seen = watcher.Seen().size();
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_HELP_BTN, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_HELP_BTN)));
    Check(watcher.WaitSeen(seen + 1, kEventWaitMs), "the help box did not show");
    if (watcher.Seen().size() > seen)
        Check(watcher.Seen()[seen].caption == "帮助", "the box after 帮助 is not the help box");
    Check(watcher.WaitAllClosed(kEventWaitMs), "a box stayed open");
    End(dialog, process);
    if (full) {
        CloseHandle(full);
    } else {
        DWORD code = 0;
        program.WaitExit(0, &code);  // the end was asked for
    }
    return pids;
}

// The program's start alone: "session: the dialog showed", or "session: ended before its
// dialog" and how. Returns the program's process id.
std::set<DWORD> RunStart(const std::string& exe)
{
    RunningProgram program(exe, StartToken::AsUser);
    DWORD code = 0;
    if (program.Dialog()) {
        printf("session: the dialog showed\n");
        End(program.Dialog(), program.Process());
        program.WaitExit(0, &code);  // the end was asked for
    } else {
        Check(program.WaitExit(kEventWaitMs, &code), "the program neither showed its dialog nor ended");
        printf("session: ended before its dialog: %s\n", ExitCodeText(code).c_str());
    }
    return {program.Pid()};
}

}  // namespace

int main(int argc, char** argv)
{
    bool ntp = argc == 3 && strcmp(argv[1], "--ntp") == 0;
    bool start = argc == 3 && strcmp(argv[1], "--start") == 0;
    if (argc != 2 && !ntp && !start) {
        fprintf(stderr, "usage: dll_session [--ntp | --start] PROGRAM.exe\n");
        return 2;
    }
    std::set<DWORD> pids;
    if (start) {
        pids = RunStart(argv[2]);
    } else if (ntp) {
        FakeNtpServer server(NtpScript({{0, FROM_SERVER, NtpReplyFields{}, kAheadMs}}));
        pids = RunSession(argv[2], [&](int n, DWORD ms) { return server.WaitServed(n, ms); }, false, kNtpFloorMs);
    } else {
        FakeTimeServer server(Answer([] { return NowAsServerCount() + kAheadMs / 1000; }));
        pids = RunSession(argv[1], [&](int n, DWORD ms) { return server.WaitAccepted(n, ms); }, true, 0);
    }
    printf("session pids:");
    for (DWORD pid : pids)
        printf(" %04lx", pid);
    printf("\n");
    printf(failed ? "session: FAILED\n" : "session: passed\n");
    return failed ? 1 : 0;
}
