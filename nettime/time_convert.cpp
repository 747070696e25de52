// The conversion of a server count to UTC, and the shift to UTC+8 with its calendar carry.
#include "time_convert.h"

namespace {

const int kMonthDaysCommon[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int kMonthDaysLeap[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

SYSTEMTIME ServerSecondsToUtc(DWORD v)
{
    // At most (2^32 - 1 + 9435484800) * 10^7, well inside 64 bits.
    ULONGLONG ticks = (static_cast<ULONGLONG>(v) + SECONDS_1601_TO_1900) * TICKS_PER_SECOND;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME t = {};
    FileTimeToSystemTime(&ft, &t);
    return t;
}

void ShiftToUtcPlus8(SYSTEMTIME& t)
{
    t.wHour += UTC_PLUS_8_HOURS;
    if (t.wHour < 24)
        return;
    t.wHour -= 24;
    t.wDayOfWeek = (t.wDayOfWeek + 1) % 7;  // Saturday is followed by Sunday, 0
    t.wDay += 1;
    const int* monthDays = IsLeapYear(t.wYear) ? kMonthDaysLeap : kMonthDaysCommon;
    if (t.wDay > monthDays[t.wMonth - 1]) {
        t.wDay = 1;
        t.wMonth += 1;
        if (t.wMonth > 12) {
            t.wMonth = 1;
            t.wYear += 1;
        }
    }
}
