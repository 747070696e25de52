#pragma once
// NTP's 64-bit timestamps: to them from the local clock, the clock offset that four of them
// give, and from one to the whole seconds and milliseconds of a query's result.
#include <windows.h>

#include "../nettime/query_result.h"

// An NTP timestamp: seconds since 1900-01-01 00:00:00 UTC in the high 32 bits (era 0, so
// that from 2036-02-07 06:28:16 UTC the count starts again at 0), and the fraction of a
// second in units of 2^-32 s in the low 32 bits.
using NtpTimestamp = ULONGLONG;

// The instant that a FILETIME (100 ns ticks since 1601, UTC) names, as an NTP timestamp.
NtpTimestamp FileTimeToNtp(const FILETIME& time);

// RFC 4330's clock offset, ((T2 - T1) + (T3 - T4)) / 2, in units of 2^-32 s: how far the
// server's clock is ahead of ours (negative: behind). T1 is when the request left and T4
// when the reply came, on our clock; T2 when the request reached the server and T3 when
// the reply left it, on the server's. Each difference is taken modulo 2^64 and read as
// signed, so that a clock on either side of the era's end gives the right offset, as long
// as the two clocks lie within 68 years of each other.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the four are RFC 4330's T1 to T4, in its order
LONGLONG NtpClockOffset(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4);

// RFC 4330's round-trip delay, (T4 - T1) - (T3 - T2), in units of 2^-32 s: the time the
// request and its reply spent on the way, without the time the server held the request.
// Each difference is taken modulo 2^64 and read as signed, as the offset's are.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the four are RFC 4330's T1 to T4, in its order
LONGLONG NtpRoundTripDelay(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4);

// The timestamp a number of 100 ns ticks later (the era wraps, as the count does).
NtpTimestamp NtpAdvancedBy(NtpTimestamp time, ULONGLONG ticks);

// A query's result that gives the server's time: the timestamp in whole seconds of era 0
// and the milliseconds (0 to 999) into that second, rounded to the nearest millisecond:
// a fraction that rounds up to 1000 is the next second's 0 (and the era's last second is
// followed by its second 0).
TimeQueryResult ServerTimeResult(NtpTimestamp time);
