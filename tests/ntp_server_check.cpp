// Runs tiqora-ntp.exe against a real NTP server on this machine (chronyd, which serves
// this machine's clock) and checks what a user sees:
//   ntp_server_check synchronized     the network field shows the server's time, and
//                                     each 对时 sets the clock: Wine allows a setting only
//                                     within half a second of its own clock, so a sync
//                                     without a refusal or a box has set it
//   ntp_server_check unsynchronized   a server with no time to give (LI 3, stratum 0):
//                                     its box, for the refresh and for 对时, and the field
//                                     never shows a time
// with TIQORA_EXE naming the program, built for that server.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "box_watcher.h"
#include "check_lines.h"
#include "expected_time.h"
#include "fake_time_server.h"
#include "program_driver.h"
#include "resource.h"
#include "wait_for.h"
#include "wine_log.h"

namespace {

const char kUnsynchronized[] = "时间服务器自己的时钟尚未同步，没有可以给出的时间，本机时间没有更改。\n请稍后再对时。";

void Synchronized(const RunningProgram& program, WineLog& log, const BoxWatcher& boxes)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    // The first refresh comes ten seconds after the start.
    Check(WaitFor([&] { return program.Text(IDC_NET_TIME) != atStart; }, 15000), "the network field shows a time");
    const uint32_t now = NowAsServerCount();
    const std::string field = program.Text(IDC_NET_TIME);
    printf("the network field shows %s (this machine: %s)\n", field.c_str(), LineFor(now).c_str());
    Check(field == LineFor(now) || field == LineFor(now - 1) || field == LineFor(now + 1),
          "it is the server's time, this machine's clock, to the second");
    // Syncs over 20 s: the first within the floor after the refresh's request (the reply
    // advanced), a later one with a request of its own.
    for (int sync = 1; sync <= 3; ++sync) {
        const DWORD start = GetTickCount();
        program.PostSync();
        Check(program.WaitIdle(15000), "the sync ended");
        Check(boxes.Seen().empty() && OpenMessageBoxes(program.Pid()).empty(), "no box");
        Check(log.RefusedClockSettings().empty(), "Wine allowed the setting: within half a second of its clock");
        WaitFor([&] { return GetTickCount() - start >= 9000; }, 10000);
    }
}

void Unsynchronized(const RunningProgram& program, WineLog& log, const BoxWatcher& boxes)
{
    const std::string atStart = program.Text(IDC_NET_TIME);
    Check(boxes.WaitSeen(1, 20000), "the refresh reports the server");
    Check(!boxes.Seen().empty() && boxes.Seen()[0].text == kUnsynchronized, "with the box for a server without time");
    Check(boxes.WaitAllClosed(10000), "the box closes");
    program.PostSync();
    Check(boxes.WaitSeen(2, 15000), "对时 is answered");
    Check(boxes.Seen().size() >= 2 && boxes.Seen()[1].text == kUnsynchronized, "with the same box");
    Check(program.WaitIdle(15000), "the sync ended");
    Check(program.Text(IDC_NET_TIME) == atStart, "the network field never showed a time");
    Check(log.RefusedClockSettings().empty(), "no clock setting was asked for");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (strcmp(argv[1], "synchronized") != 0 && strcmp(argv[1], "unsynchronized") != 0)) {
        fprintf(stderr, "usage: TIQORA_EXE=PROGRAM ntp_server_check synchronized|unsynchronized\n");
        return 2;
    }
    const bool synchronized = strcmp(argv[1], "synchronized") == 0;
    WineLog log;
    RunningProgram program(ProgramUnderTest());
    if (!program.Dialog()) {
        fprintf(stderr, "%s: the program's dialog did not appear\n", argv[1]);
        return 1;
    }
    {
        BoxWatcher boxes(200, program.Pid());
        if (synchronized)
            Synchronized(program, log, boxes);
        else
            Unsynchronized(program, log, boxes);
    }
    PostMessageA(program.Dialog(), WM_CLOSE, 0, 0);
    DWORD code = 99;
    Check(program.WaitExit(10000, &code) && code == 0, "the program ends with exit code 0");
    // Said in so many words: a run ended under it by Wine may still give exit code 0.
    printf("%s: %s\n", argv[1], AnyCheckFailed() ? "FAILED" : "passed");
    return AnyCheckFailed() ? 1 : 0;
}
