#include "expected_time.h"

#include "clock_line.h"
#include "error_text.h"
#include "time_convert.h"

std::string LineOf(const SYSTEMTIME& t)
{
    char line[CLOCK_LINE_SIZE];
    FormatClockLine(t, line);
    return line;
}

std::string LineFor(uint32_t count)
{
    SYSTEMTIME t = ServerSecondsToUtc(count);
    ShiftToUtcPlus8(t);
    return LineOf(t);
}

std::string ErrorText(DWORD code)
{
    char text[512];
    FormatErrorText(code, text, sizeof text);
    return text;
}

namespace {

// Local time minus UTC on this machine, in whole minutes, as seconds.
long LocalBiasSeconds()
{
    SYSTEMTIME local, utc;
    GetLocalTime(&local);
    GetSystemTime(&utc);
    FILETIME fl, fu;
    SystemTimeToFileTime(&local, &fl);
    SystemTimeToFileTime(&utc, &fu);
    auto ticks = [](FILETIME f) {
        return static_cast<LONGLONG>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    LONGLONG seconds = (ticks(fl) - ticks(fu)) / static_cast<LONGLONG>(TICKS_PER_SECOND);
    return static_cast<long>((seconds + (seconds >= 0 ? 30 : -30)) / 60 * 60);
}

}  // namespace

long ExpectedClockDifferenceMs(long offsetSeconds)
{
    return (offsetSeconds + UTC_PLUS_8_HOURS * 3600L - LocalBiasSeconds()) * 1000;
}
