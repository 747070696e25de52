// The performance counter as the NTP source's elapsed-time clock.
#include "elapsed_clock.h"

namespace {

const ULONGLONG TICKS_PER_SECOND = 10000000;

}  // namespace

ULONGLONG CounterToElapsedTicks(ULONGLONG count, ULONGLONG frequency)
{
    // Whole seconds and the rest apart: the count times 10^7 would overflow, where the
    // rest (below the frequency, a few 10^9 at most) times 10^7 does not.
    return count / frequency * TICKS_PER_SECOND + count % frequency * TICKS_PER_SECOND / frequency;
}

ULONGLONG ElapsedTicks()
{
    LARGE_INTEGER count, frequency;
    // Neither fails on XP or later; should one, the tick count still tells the time gone.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&count))
        return static_cast<ULONGLONG>(GetTickCount()) * ELAPSED_TICKS_PER_MS;
    return CounterToElapsedTicks(static_cast<ULONGLONG>(count.QuadPart), static_cast<ULONGLONG>(frequency.QuadPart));
}
