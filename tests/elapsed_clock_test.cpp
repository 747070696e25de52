// The elapsed clock's conversion from performance counter counts to 100 ns ticks, at the
// frequencies that Windows' counters run at.
#include <gtest/gtest.h>

#include "elapsed_clock.h"

namespace {

struct CounterCase {
    const char* name;
    ULONGLONG frequency;
    ULONGLONG count;
    ULONGLONG ticks;  // floor(count * 10^7 / frequency), modulo 2^64, worked out apart
};

const CounterCase kCounters[] = {
    // The ACPI power-management timer, XP's and 7's counter on many machines.
    {"AcpiTimerAtZero", 3579545, 0, 0},
    {"AcpiTimerOneCount", 3579545, 1, 2},
    {"AcpiTimerOneSecond", 3579545, 3579545, 10000000},
    {"AcpiTimerAYearAndABit", 3579545, 112884532354567ULL, 315360003448949ULL},
    // Past 2^64 ticks (163,000 years of counting) the ticks wrap as the counts do.
    {"AcpiTimerAtTheLastCount", 3579545, 18446744073709551615ULL, 14640279618343169947ULL},
    // Windows 10's counter, already in 100 ns.
    {"TenMegahertz", 10000000, 123456789012345ULL, 123456789012345ULL},
    {"TenMegahertzAtTheLastCount", 10000000, 18446744073709551615ULL, 18446744073709551615ULL},
    // The processor's time-stamp counter at 3 GHz, as XP and Vista used it.
    {"ThreeGigahertzAnHourAndAHalfSecond", 2995200000ULL, 10784217600000ULL, 36005000000ULL},
    {"ThreeGigahertzAtTheLastCount", 2995200000ULL, 18446744073709551615ULL, 61587687211904218ULL},
};

TEST(ElapsedClock, CountsBecomeTicksAtEachFrequency)
{
    for (const CounterCase& c : kCounters) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CounterToElapsedTicks(c.count, c.frequency), c.ticks);
    }
}

// What the pace needs: the ticks between two counts, whatever the counts.
TEST(ElapsedClock, DifferencesHoldAcrossTheWrap)
{
    const ULONGLONG f = 3579545;
    const ULONGLONG late = 18446744073709551615ULL, early = late - 60 * f;  // a minute before
    EXPECT_EQ(CounterToElapsedTicks(late, f) - CounterToElapsedTicks(early, f), 60ULL * 10000000);
}

}  // namespace
