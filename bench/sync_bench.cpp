// The set clock's error: how far from the server's time 对时 sets the clock. Each sync is
// a fresh start of the real NTP program, so that each 对时 asks the server rather than
// answering from an earlier reply; the program is ended once Wine has answered.
// Wine never sets this machine's clock: a setting more than half a second from its own
// is refused with the difference asked for, in ms. Against a server that serves this
// machine's clock shifted by OFFSET_MS, that difference less the offset is the error.
//   sync_bench PROGRAM SYNCS OFFSET_MS     one line per sync, the error in ms
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "program_driver.h"
#include "wait_for.h"
#include "wine_log.h"

namespace {

// The query's own bound is 3 s; the rest is the setting and Wine's line about it.
const DWORD kRefusalWaitMs = 10000;

// One start, one 对时, one close: the difference of the refused setting, or false.
bool SyncOnce(const std::string& program, long* differenceMs)
{
    RunningProgram running(program);
    if (!running.Dialog())
        return false;
    WineLog log;  // from here: only this sync's setting
    running.PostSync();
    std::vector<long> refused;
    WaitFor([&] {
        for (long d : log.RefusedClockSettings())
            refused.push_back(d);
        return !refused.empty();
    }, kRefusalWaitMs);
    // The figure is read: the driver ends the program on leaving. Closed as a user
    // would, with the refusal's box up, it takes Wine some 4 s to end, 20 times the rest.
    if (refused.size() != 1)
        return false;
    *differenceMs = refused[0];
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: sync_bench PROGRAM SYNCS OFFSET_MS\n");
        return 2;
    }
    const std::string program = WindowsPath(argv[1]);
    const int syncs = atoi(argv[2]);
    const long offsetMs = atol(argv[3]);
    int failures = 0;
    for (int i = 0; i < syncs; ++i) {
        long difference = 0;
        if (SyncOnce(program, &difference)) {
            printf("set_error ms=%ld ok=1\n", difference - offsetMs);
        } else {
            printf("set_error ok=0\n");
            ++failures;
        }
        fflush(stdout);
    }
    return failures != 0;
}
