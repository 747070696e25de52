// The count-to-calendar conversion and the shift to UTC+8, against a table of known
// instants and against civil-from-days arithmetic over the whole range of counts.
#include <gtest/gtest.h>

#include <cstdint>

#include "time_convert.h"

namespace {

struct Civil {
    int year, month, day, weekday, hour, minute, second;
};

bool operator==(const Civil& a, const Civil& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

std::ostream& operator<<(std::ostream& os, const Civil& c)
{
    char s[64];
    snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d weekday %d", c.year, c.month, c.day, c.hour, c.minute,
             c.second, c.weekday);
    return os << s;
}

Civil FromRecord(const SYSTEMTIME& t)
{
    return {t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond};
}

// Howard Hinnant's civil_from_days: days since 1970-01-01 to a proleptic Gregorian date.
Civil Oracle(int64_t secondsSince1970)
{
    int64_t days = secondsSince1970 >= 0 ? secondsSince1970 / 86400 : (secondsSince1970 - 86399) / 86400;
    int64_t secs = secondsSince1970 - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    int64_t y = yoe + era * 400 + (m <= 2);
    int weekday = static_cast<int>((days % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), weekday,
            static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60)};
}

const int64_t SECONDS_1900_TO_1970 = 2208988800;

struct KnownInstant {
    uint32_t count;
    Civil utc;
    Civil plus8;
};

const KnownInstant kKnown[] = {
    {0u, {1900, 1, 1, 1, 0, 0, 0}, {1900, 1, 1, 1, 8, 0, 0}},
    {3460762006u, {2009, 9, 1, 2, 2, 46, 46}, {2009, 9, 1, 2, 10, 46, 46}},
    {3460733206u, {2009, 8, 31, 1, 18, 46, 46}, {2009, 9, 1, 2, 2, 46, 46}},
    {3460809599u, {2009, 9, 1, 2, 15, 59, 59}, {2009, 9, 1, 2, 23, 59, 59}},
    {3460809600u, {2009, 9, 1, 2, 16, 0, 0}, {2009, 9, 2, 3, 0, 0, 0}},
    {3450096000u, {2009, 4, 30, 4, 16, 0, 0}, {2009, 5, 1, 5, 0, 0, 0}},
    {3439728000u, {2008, 12, 31, 3, 16, 0, 0}, {2009, 1, 1, 4, 0, 0, 0}},
    {3413217600u, {2008, 2, 28, 4, 20, 0, 0}, {2008, 2, 29, 5, 4, 0, 0}},
    {3160742400u, {2000, 2, 28, 1, 16, 0, 0}, {2000, 2, 29, 2, 0, 0, 0}},
    {5072400u, {1900, 2, 28, 3, 17, 0, 0}, {1900, 3, 1, 4, 1, 0, 0}},
    // A Saturday carried into Sunday is weekday 0.
    {3444840000u, {2009, 2, 28, 6, 20, 0, 0}, {2009, 3, 1, 0, 4, 0, 0}},
    {4294967295u, {2036, 2, 7, 4, 6, 28, 15}, {2036, 2, 7, 4, 14, 28, 15}},
};

TEST(ServerTimeConversion, KnownInstants)
{
    for (const KnownInstant& k : kKnown) {
        SYSTEMTIME t = ServerSecondsToUtc(k.count);
        EXPECT_EQ(FromRecord(t), k.utc) << "count " << k.count;
        EXPECT_EQ(t.wMilliseconds, 0) << "count " << k.count;
        ShiftToUtcPlus8(t);
        EXPECT_EQ(FromRecord(t), k.plus8) << "count " << k.count;
        EXPECT_EQ(t.wMilliseconds, 0) << "count " << k.count;
    }
}

// Every day of the range, at the last second that stays on the UTC date after the shift
// and at the first that carries, plus the last count there is.
TEST(ServerTimeConversion, AgreesWithCivilArithmeticOverTheWholeRange)
{
    int failures = 0;
    auto check = [&](uint32_t count) {
        SYSTEMTIME t = ServerSecondsToUtc(count);
        Civil utc = Oracle(static_cast<int64_t>(count) - SECONDS_1900_TO_1970);
        ShiftToUtcPlus8(t);
        Civil plus8 = Oracle(static_cast<int64_t>(count) + 8 * 3600 - SECONDS_1900_TO_1970);
        if (!(FromRecord(ServerSecondsToUtc(count)) == utc) || !(FromRecord(t) == plus8)) {
            ADD_FAILURE() << "count " << count << ": got " << FromRecord(t) << ", want " << plus8;
            ++failures;
        }
    };
    for (uint64_t day = 0; failures < 10; ++day) {
        uint64_t base = day * 86400;
        if (base + 15 * 3600 + 3599 > 0xFFFFFFFFu)
            break;
        check(static_cast<uint32_t>(base + 15 * 3600 + 3599));
        if (base + 16 * 3600 <= 0xFFFFFFFFu)
            check(static_cast<uint32_t>(base + 16 * 3600));
    }
    check(0xFFFFFFFFu);
}

}  // namespace
