// tiqora-ntp.exe's source for a name that only the test's own resolver files know, on a
// dialog of this process's with an elapsed clock that it moves on (tests/ntp_names.py's
// renewal rows, in its namespaces): the name is looked up again before a request once its
// addresses are older than 1,024 s, and not before.
//   ntp_name_renewal ROW NAME ADDR LATER
// ADDR is what the resolver files give the name at the start, LATER (may be empty) what
// they give once this asks the runner on stdout ("names: give the name its live address",
// answered "given" on stdin). The rows:
//   renewal          ADDR chronyd, LATER a silent address: 对时 takes chronyd's time; then,
//                    1,000 s on, it still asks chronyd; 1,025 s on, it looks the name up
//                    again and asks the silent address (the runner counts its one request)
//   renewal-fails    LATER nothing, so that the new lookup goes to a name server that never
//                    answers: 1,025 s on, 对时 waits for it for as long as it leaves a reply
//                    its time, and then still takes chronyd's time, within one bound
#include <winsock2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "box_watcher.h"
#include "check_lines.h"
#include "expected_time.h"
#include "fake_time_server.h"
#include "network_time.h"
#include "plain_dialog.h"
#include "query_result.h"
#include "request_pace.h"
#include "resource.h"
#include "stepped_clock.h"
#include "utf8_text.h"

namespace {

const DWORD kEventWaitMs = 15000;
// A query's 3 s bound, with room for a loaded machine.
const DWORD kQueryBoundMs = 5000;
// Short of the addresses' age at which the name is looked up again, and past it.
const DWORD kYoungMs = ADDRESS_MAX_AGE_MS - 24000;
const DWORD kOldMs = 25000;

std::string Field(HWND dialog)
{
    return WindowText(GetDlgItem(dialog, IDC_NET_TIME));
}

// 对时, and how long it took: the field shows chronyd's time (this machine's clock, which
// Wine lets it set), and no box comes.
DWORD SyncFromChronyd(HWND dialog, const BoxWatcher& boxes, const char* when)
{
    SetDlgItemTextA(dialog, IDC_NET_TIME, "unchanged");
    const size_t before = boxes.Seen().size();
    const DWORD start = GetTickCount();
    SyncClock(dialog);
    const DWORD took = GetTickCount() - start;
    const uint32_t now = NowAsServerCount();
    const std::string field = Field(dialog);
    printf("%s: 对时 took %lu ms; the field shows %s\n", when, took, field.c_str());
    Check(field == LineFor(now) || field == LineFor(now - 1) || field == LineFor(now + 1),
          std::string(when) + ": the server's time, this machine's clock, to the second");
    Check(took <= kQueryBoundMs, std::string(when) + ": within one query's bound");
    Check(boxes.Seen().size() == before, std::string(when) + ": no box");
    return took;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (strcmp(argv[1], "renewal") != 0 && strcmp(argv[1], "renewal-fails") != 0)) {
        fprintf(stderr, "usage: ntp_name_renewal renewal|renewal-fails NAME ADDR [LATER]\n");
        return 2;
    }
    const bool fails = strcmp(argv[1], "renewal-fails") == 0;
    BoxWatcher boxes(200);
    HWND dialog = CreatePlainMainDialog();
    if (!dialog) {
        fprintf(stderr, "%s: no dialog\n", argv[1]);
        return 1;
    }
    StartNetworkTime(dialog);  // the lookup starts
    SyncFromChronyd(dialog, boxes, "at the start");

    // The runner now gives the name another address, or none, in the same hosts file.
    printf("names: give the name its live address\n");
    fflush(stdout);
    char answer[64] = "";
    Check(fgets(answer, sizeof answer, stdin) && strncmp(answer, "given", 5) == 0, "the runner changed the hosts file");

    StepElapsedClock(kYoungMs);
    SyncFromChronyd(dialog, boxes, "1,000 s on");

    StepElapsedClock(kOldMs);
    if (fails) {
        // The new lookup is waited for until a second of the bound is left, then the old
        // address is asked.
        const DWORD took = SyncFromChronyd(dialog, boxes, "1,025 s on");
        Check(took + 100 >= QUERY_TIMEOUT_MS - LEAST_REPLY_TIME_MS, "the new lookup was waited for");
    } else {
        const size_t before = boxes.Seen().size();
        SyncClock(dialog);
        Check(boxes.WaitSeen(before + 1, kEventWaitMs), "1,025 s on: a box");
        const std::string text = boxes.Seen().size() > before ? boxes.Seen()[before].text : "";
        Check(text == ErrorText(WSAETIMEDOUT), "1,025 s on: the time-out of the new address (it says: " + text + ")");
    }
    EndNetworkTime(dialog);
    DestroyWindow(dialog);
    printf("%s: %s\n", argv[1], AnyCheckFailed() ? "FAILED" : "passed");
    return AnyCheckFailed() ? 1 : 0;
}
