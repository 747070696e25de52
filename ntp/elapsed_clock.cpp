// The performance counter as the NTP source's elapsed-time clock.
#include "elapsed_clock.h"

ULONGLONG ElapsedTicks()
{
    LARGE_INTEGER count, frequency;
    // Neither fails on XP or later; should one, the tick count still tells the time gone.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&count))
        return static_cast<ULONGLONG>(GetTickCount()) * ELAPSED_TICKS_PER_MS;
    const auto n = static_cast<ULONGLONG>(count.QuadPart);
    const auto f = static_cast<ULONGLONG>(frequency.QuadPart);
    // Whole seconds and the rest apart: the count times 10^7 would overflow.
    return n / f * 10000000ULL + n % f * 10000000ULL / f;
}
