#pragma once
// This machine's clock, read as finely as its Windows can: the clock that the SNTP round
// stamps its request and the reply with, and from which the time to set is reckoned.
#include <windows.h>

#include "ntp_time.h"

typedef VOID(WINAPI* FileTimeClock)(LPFILETIME);

// GetSystemTimePreciseAsFileTime where the system has it (Windows 8 and later: the
// clock to well under a microsecond), else GetSystemTimeAsFileTime (XP to 7: the clock as
// it stood at the last tick of the system timer, 15.6 ms apart unless a program asks for
// finer). Looked up, not imported, so that the older systems still start the program.
FileTimeClock FindFinestSystemClock();

// The clock now, as an NTP timestamp.
NtpTimestamp ReadSystemClock(FileTimeClock clock);
