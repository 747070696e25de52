// Reading this machine's clock through the finest function its Windows has.
#include "system_clock.h"

#include "../nettime/system_function.h"

FileTimeClock FindFinestSystemClock()
{
    // kernel32 is loaded in every process: nothing is searched for.
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        if (FileTimeClock precise = FindSystemFunction<FileTimeClock>(kernel, "GetSystemTimePreciseAsFileTime"))
            return precise;
    return GetSystemTimeAsFileTime;
}

NtpTimestamp ReadSystemClock(FileTimeClock clock)
{
    FILETIME now;
    clock(&now);
    return FileTimeToNtp(now);
}
