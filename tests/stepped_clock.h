#pragma once
// The NTP source's elapsed clock in the tests of its pace: the real one, moved on at once
// by as much as a test says has gone by, so that minutes of the pace take no minutes, or
// moved back.
#include <windows.h>

// From now on the elapsed clock reads ms later than it would.
void StepElapsedClock(DWORD ms);
// From now on it reads ms earlier: a reading that goes back, as the performance counters
// of some multi-core machines do between cores.
void StepElapsedClockBack(DWORD ms);
