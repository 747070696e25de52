// How late the real program's local field shows each second: it watches the field for a
// while and, at each change, notes how far into the shown second the change came.
//   clock_bench PROGRAM SECONDS    one line of figures
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "expected_time.h"
#include "program_driver.h"
#include "resource.h"
#include "wine_log.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: clock_bench PROGRAM SECONDS\n");
        return 2;
    }
    const DWORD runMs = static_cast<DWORD>(atoi(argv[2])) * 1000;
    RunningProgram program(WindowsPath(argv[1]));
    if (!program.Dialog()) {
        printf("local_clock failed: no dialog\n");
        return 1;
    }
    if (!WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != "Static"; }, 10000)) {
        printf("local_clock failed: the field never ticked\n");
        return 1;
    }
    std::string last = program.Text(IDC_LOCAL_TIME);
    std::vector<long long> lateMs;
    int skipped = 0, repeated = 0;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < runMs) {
        Sleep(1);
        std::string now = program.Text(IDC_LOCAL_TIME);
        SYSTEMTIME seen;
        GetLocalTime(&seen);  // the same clock and zone as the program's
        if (now == last)
            continue;
        SYSTEMTIME shown, before;
        if (!ParseClockLine(now, &shown) || !ParseClockLine(last, &before)) {
            printf("local_clock failed: not a clock line\n");
            return 1;
        }
        long long step = SecondsBetween(shown, before);
        skipped += step > 1 ? static_cast<int>(step - 1) : 0;
        repeated += step < 1;
        // How far into the shown second the change was seen: the second starts at .000.
        SYSTEMTIME whole = seen;
        whole.wMilliseconds = 0;
        lateMs.push_back(SecondsBetween(whole, shown) * 1000 + seen.wMilliseconds);
        last = now;
    }
    if (lateMs.empty()) {
        printf("local_clock failed: no change seen\n");
        return 1;
    }
    std::sort(lateMs.begin(), lateMs.end());
    auto at = [&](double q) { return lateMs[static_cast<size_t>(q * static_cast<double>(lateMs.size() - 1))]; };
    printf("local_clock median_ms=%lld p90_ms=%lld max_ms=%lld skipped=%d repeated=%d seconds=%u\n", at(0.5), at(0.9),
           lateMs.back(), skipped, repeated, static_cast<unsigned>(lateMs.size()));
    return 0;
}
