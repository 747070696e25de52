// The arithmetic of NTP timestamps against the local clock's FILETIME.
#include "ntp_time.h"

#include <climits>

#include "../nettime/time_convert.h"

namespace {

const ULONGLONG FRACTION_UNITS = 1ULL << 32;  // 2^-32 s in a second

}  // namespace

NtpTimestamp FileTimeToNtp(const FILETIME& time)
{
    ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // Modulo 2^32: the era's count of seconds. A time before 1900 cannot be the clock's.
    auto seconds = static_cast<DWORD>(ticks / TICKS_PER_SECOND - SECONDS_1601_TO_1900);
    // Below 10^7 * 2^32, about 4.3e16: no overflow.
    ULONGLONG fraction = (ticks % TICKS_PER_SECOND * FRACTION_UNITS + TICKS_PER_SECOND / 2) / TICKS_PER_SECOND;
    return (static_cast<ULONGLONG>(seconds) << 32) + fraction;
}

LONGLONG NtpClockOffset(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4)
{
    // Each half apart: their sum could overflow 64 bits where the halves' cannot.
    auto there = static_cast<LONGLONG>(t2 - t1);
    auto back = static_cast<LONGLONG>(t3 - t4);
    return there / 2 + back / 2;
}

LONGLONG NtpRoundTripDelay(NtpTimestamp t1, NtpTimestamp t2, NtpTimestamp t3, NtpTimestamp t4)
{
    auto round = static_cast<LONGLONG>(t4 - t1);
    auto held = static_cast<LONGLONG>(t3 - t2);
    // A difference near 2^63 is no reply's that counts: it gives a delay past any bound,
    // never one that has wrapped into it.
    if (held < 0 && round > LLONG_MAX + held)
        return LLONG_MAX;
    if (held > 0 && round < LLONG_MIN + held)
        return LLONG_MIN;
    return round - held;
}

// A timestamp and a count of ticks: both 64-bit unsigned to the compiler.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
NtpTimestamp NtpAdvancedBy(NtpTimestamp time, ULONGLONG ticks)
{
    // Whole seconds and the rest apart: ticks times 2^32 would overflow within 72 minutes.
    const ULONGLONG seconds = ticks / TICKS_PER_SECOND;
    const ULONGLONG rest = ticks % TICKS_PER_SECOND;
    return time + (seconds << 32) + (rest * FRACTION_UNITS + TICKS_PER_SECOND / 2) / TICKS_PER_SECOND;
}

TimeQueryResult ServerTimeResult(NtpTimestamp time)
{
    auto whole = static_cast<DWORD>(time >> 32);
    // The fraction times 1000 stays below 2^42.
    ULONGLONG ms = ((time & (FRACTION_UNITS - 1)) * 1000 + FRACTION_UNITS / 2) >> 32;
    if (ms == 1000) {
        ms = 0;
        ++whole;  // the era wraps, as the count does
    }
    TimeQueryResult result = {QUERY_OK, whole, 0};
    result.milliseconds = static_cast<WORD>(ms);
    return result;
}
