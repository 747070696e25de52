#pragma once
// From the server's count of seconds since 1900 to China Standard Time.
#include <windows.h>

const ULONGLONG SECONDS_1601_TO_1900 = 9435484800ULL;  // 109,207 days
const ULONGLONG TICKS_PER_SECOND = 10000000ULL;        // FILETIME ticks are 100 ns
const WORD UTC_PLUS_8_HOURS = 8;                       // China Standard Time, no daylight saving

// The UTC date and time that lies v seconds after 1900-01-01 00:00:00 UTC.
SYSTEMTIME ServerSecondsToUtc(DWORD v);

// Moves a UTC record to UTC+8 in place, carrying into the next day, month and year.
void ShiftToUtcPlus8(SYSTEMTIME& t);
