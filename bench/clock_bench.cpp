// How late the real program's local field shows each second while its server answers: it
// watches the field for a while and, at each change, notes how far into the shown second
// the change came (bench/field_lateness.h).
//   clock_bench PROGRAM SECONDS    one line of figures
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "field_lateness.h"
#include "program_driver.h"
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
    if (!WaitForTheFieldToTick(program, 10000)) {
        printf("local_clock failed: the field never ticked\n");
        return 1;
    }
    LocalFieldWatch field(program);
    std::vector<long long> lateMs;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < runMs && !field.Broken()) {
        Sleep(1);
        SecondShown shown;
        if (field.Look(&shown))
            lateMs.push_back(shown.lateMs);
    }
    if (field.Broken()) {
        printf("local_clock failed: not a clock line\n");
        return 1;
    }
    if (lateMs.empty()) {
        printf("local_clock failed: no change seen\n");
        return 1;
    }
    printf("local_clock %s skipped=%d repeated=%d seconds=%u\n", LatenessFigures(lateMs).c_str(), field.Skipped(),
           field.Repeated(), static_cast<unsigned>(lateMs.size()));
    return 0;
}
