// What the program should show, worked out here without the program's own helpers
// where they are what is tested.
#include "expected_time.h"

#include "clock_line.h"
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
    // The platform's own words, asked for here: the program's formatter is under test.
    for (DWORD language : {static_cast<DWORD>(LANG_USER_DEFAULT), 0ul}) {
        char* message = nullptr;
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, language, reinterpret_cast<char*>(&message), 0, nullptr);
        if (n == 0)
            continue;
        std::string text(message, n);
        LocalFree(message);
        text.erase(text.find_last_not_of("\r\n ") + 1);
        if (!text.empty())
            return text;
    }
    return "错误代码 " + std::to_string(code);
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
