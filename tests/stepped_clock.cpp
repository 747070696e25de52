// An elapsed clock that tests can move on, in place of the program's.
#include "stepped_clock.h"

#include <atomic>
#include <chrono>

#include "elapsed_clock.h"

namespace {

std::atomic<ULONGLONG> stepped{0};

}  // namespace

void StepElapsedClock(DWORD ms)
{
    stepped += ms * ELAPSED_TICKS_PER_MS;
}

void StepElapsedClockBack(DWORD ms)
{
    stepped -= ms * ELAPSED_TICKS_PER_MS;
}

ULONGLONG ElapsedTicks()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100) +
           stepped;
}
