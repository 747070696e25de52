// What the program should show, worked out here without the program's own helpers
// where they are what is tested.
#include "expected_time.h"

#include <cstdio>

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

LONGLONG Ticks(const SYSTEMTIME& t)
{
    FILETIME f;
    SystemTimeToFileTime(&t, &f);
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

}  // namespace

bool ParseClockLine(const std::string& line, SYSTEMTIME* t)
{
    unsigned year, month, day, weekday, hour, minute, second;
    char rest;
    // The clock line's Chinese is GBK here: the test is built with the program's charset.
    if (sscanf(line.c_str(), "%4u年%2u月%2u日   星期%u   %2u:%2u:%2u%c", &year, &month, &day, &weekday, &hour,
               &minute, &second, &rest) != 7)
        return false;
    *t = {static_cast<WORD>(year), static_cast<WORD>(month), static_cast<WORD>(weekday), static_cast<WORD>(day),
          static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second), 0};
    return true;
}

SYSTEMTIME AddSeconds(const SYSTEMTIME& t, long long seconds)
{
    ULONGLONG ticks = static_cast<ULONGLONG>(Ticks(t) + seconds * static_cast<LONGLONG>(TICKS_PER_SECOND));
    FILETIME f = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME out;
    FileTimeToSystemTime(&f, &out);
    return out;
}

long long SecondsBetween(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return (Ticks(a) - Ticks(b)) / static_cast<LONGLONG>(TICKS_PER_SECOND);
}
