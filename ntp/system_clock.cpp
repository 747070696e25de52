// Reading this machine's clock through the finest function its Windows has.
#include "system_clock.h"

#include "../nettime/system_function.h"

FileTimeClock FindFinestSystemClock()
{
    if (FileTimeClock precise = FindKernelFunction<FileTimeClock>("GetSystemTimePreciseAsFileTime"))
        return precise;
    return GetSystemTimeAsFileTime;
}

NtpTimestamp ReadSystemClock(FileTimeClock clock)
{
    FILETIME now;
    clock(&now);
    return FileTimeToNtp(now);
}
