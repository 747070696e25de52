// Start-up: the time from CreateProcess until the program's first dialog window is
// visible, and the program's peak working set by then. Programs take turns.
//   startup_bench COUNT PROGRAM...     one line of figures per program
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "process_stats.h"
#include "stopwatch.h"
#include "wine_log.h"

namespace {

double NowMs()
{
    return NowMicroseconds() / 1000;
}

struct Run {
    double ms;
    SIZE_T peakWorkingSet;
};

// Starts the program, waits for its dialog, and closes it as its user would.
bool StartOnce(const std::string& path, Run* run)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    std::string command = "\"" + path + "\"";
    double start = NowMs();
    if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    HWND found = nullptr;
    while (!(found = FindDialogOf(pi.dwProcessId)) && NowMs() - start < 20000)
        Sleep(1);
    run->ms = NowMs() - start;
    ProcessMemory memory = {};
    MemoryOf(pi.hProcess, &memory);
    run->peakWorkingSet = memory.peakWorkingSet;
    // A message box ends with its OK, the dialog with WM_CLOSE.
    if (found && GetDlgItem(found, IDOK))
        PostMessageA(found, WM_COMMAND, IDOK, 0);
    else if (found)
        PostMessageA(found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Sleep(200);  // let Wine finish with the last one
    return found != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: startup_bench COUNT PROGRAM...\n");
        return 2;
    }
    int count = atoi(argv[1]);
    std::vector<std::string> programs(argv + 2, argv + argc);
    std::vector<std::vector<Run>> runs(programs.size());
    int failures = 0;
    // The first start of each loads its DLLs from disk: a user's second start is the
    // common one, and the figures are steadier without the first.
    for (const std::string& program : programs) {
        Run run;
        StartOnce(WindowsPath(program), &run);
    }
    for (int i = 0; i < count; ++i)
        for (size_t p = 0; p < programs.size(); ++p) {
            Run run;
            failures += !StartOnce(WindowsPath(programs[p]), &run);
            runs[p].push_back(run);
        }
    for (size_t p = 0; p < programs.size(); ++p) {
        std::vector<Run>& r = runs[p];
        std::sort(r.begin(), r.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
        SIZE_T peak = 0;
        for (const Run& one : r)
            peak = std::max(peak, one.peakWorkingSet);
        const char* name = strrchr(programs[p].c_str(), '/');
        printf("%s count=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f peak_working_set_kib=%lu\n",
               name ? name + 1 : programs[p].c_str(), count, r[r.size() / 2].ms, r.front().ms, r.back().ms,
               static_cast<unsigned long>(peak / 1024));
    }
    return failures != 0;
}
