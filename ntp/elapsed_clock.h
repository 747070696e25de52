#pragma once
// The time gone by between two moments of the program, finely and whatever is done to the
// machine's clock meanwhile: what the NTP source's pace counts in, and what a reply is
// advanced by between requests.
#include <windows.h>

// A count of 100 ns ticks from a moment of the system's own, which only moves forward.
// The performance counter: to well under a millisecond on every Windows from XP on, and
// it counts on while the machine sleeps; GetTickCount's steps are 15.6 ms.
ULONGLONG ElapsedTicks();

// 100 ns ticks in a millisecond.
const ULONGLONG ELAPSED_TICKS_PER_MS = 10000;

// The ticks gone from then to now: none where now reads before then (the counters of some
// multi-core machines of the XP era disagree between cores).
inline ULONGLONG TicksGone(ULONGLONG then, ULONGLONG now)
{
    return now > then ? now - then : 0;
}

// A count of the performance counter, at its frequency (counts a second, more than 0),
// in 100 ns ticks. Exact to the tick below it; past 2^64 ticks (tens of thousands of years
// of counting) it wraps as the counts do, so that differences between two stay right.
ULONGLONG CounterToElapsedTicks(ULONGLONG count, ULONGLONG frequency);
