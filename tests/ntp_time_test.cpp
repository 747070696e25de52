// NTP timestamps against the local clock: the era and its end, the fraction, the rounding
// of the milliseconds, and the offset when the server is behind or the era ends mid-round.
#include <gtest/gtest.h>

#include <climits>

#include "ntp_time.h"

namespace {

FILETIME Utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms)
{
    SYSTEMTIME t = {year, month, 0, day, hour, minute, second, ms};
    FILETIME ft = {};
    SystemTimeToFileTime(&t, &ft);
    return ft;
}

FILETIME PlusTicks(FILETIME ft, ULONGLONG ticks)
{
    ULONGLONG v = ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) + ticks;
    return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

NtpTimestamp Ntp(DWORD seconds, DWORD fraction)
{
    return (static_cast<NtpTimestamp>(seconds) << 32) | fraction;
}

const DWORD HALF = 0x80000000u;  // half a second

struct FromClockCase {
    const char* name;
    FILETIME clock;
    NtpTimestamp ntp;
};

TEST(NtpTime, FromTheClock)
{
    const FromClockCase cases[] = {
        {"era 0 begins", Utc(1900, 1, 1, 0, 0, 0, 0), Ntp(0, 0)},
        {"RFC 868's known count", Utc(2009, 8, 31, 18, 46, 46, 0), Ntp(3460733206u, 0)},
        {"half a second", Utc(2009, 8, 31, 18, 46, 46, 500), Ntp(3460733206u, HALF)},
        // 10,000 ticks are 4,294,967.296 units.
        {"one millisecond", Utc(2009, 8, 31, 18, 46, 46, 1), Ntp(3460733206u, 4294967u)},
        {"the era's last second", PlusTicks(Utc(2036, 2, 7, 6, 28, 15, 0), 9921875), Ntp(0xFFFFFFFFu, 127u << 25)},
        {"era 1 counts from 0 again", Utc(2036, 2, 7, 6, 28, 16, 0), Ntp(0, 0)},
        {"and on", Utc(2040, 1, 1, 0, 0, 0, 250), Ntp(4417977600u - 4294967296u, HALF / 2)},
    };
    for (const FromClockCase& c : cases)
        EXPECT_EQ(FileTimeToNtp(c.clock), c.ntp) << c.name;
}

struct SplitCase {
    const char* name;
    NtpTimestamp ntp;
    DWORD seconds;
    WORD milliseconds;
};

TEST(NtpTime, SplitToTheNearestMillisecond)
{
    const SplitCase cases[] = {
        {"whole", Ntp(3460733206u, 0), 3460733206u, 0},
        {"a quarter", Ntp(3460733206u, HALF / 2), 3460733206u, 250},
        {"just under half a millisecond", Ntp(7, 2147483u), 7, 0},
        {"just over half a millisecond", Ntp(7, 2147484u), 7, 1},
        {"999.4 ms", Ntp(7, 4292391112u), 7, 999},
        {"999.6 ms is the next second", Ntp(7, 4293250106u), 8, 0},
        {"the era's last instant is the next era's 0", Ntp(0xFFFFFFFFu, 0xFFFFFFFFu), 0, 0},
    };
    for (const SplitCase& c : cases) {
        TimeQueryResult r = ServerTimeResult(c.ntp);
        EXPECT_EQ(r.outcome, QUERY_OK) << c.name;
        EXPECT_EQ(r.seconds, c.seconds) << c.name;
        EXPECT_EQ(r.milliseconds, c.milliseconds) << c.name;
    }
}

struct OffsetCase {
    const char* name;
    NtpTimestamp t1, t2, t3, t4;
    LONGLONG offset;  // in 2^-32 s
};

const LONGLONG SECOND = 1LL << 32;
const LONGLONG EIGHTH = SECOND / 8;

TEST(NtpTime, OffsetOverTheRound)
{
    const NtpTimestamp t = Ntp(3460733206u, 0);
    const LONGLONG ahead = 3600 * SECOND + SECOND / 4;
    const OffsetCase cases[] = {
        {"in step", t, t + EIGHTH, t + EIGHTH, t + 2 * EIGHTH, 0},
        // An hour and a quarter second ahead, an eighth of a second each way, the server
        // holding the request for three eighths.
        {"ahead, held", t, t + ahead + EIGHTH, t + ahead + 4 * EIGHTH, t + 5 * EIGHTH, ahead},
        {"behind", t, t - 90 * SECOND + EIGHTH, t - 90 * SECOND + EIGHTH, t + 2 * EIGHTH, -90 * SECOND},
        // The way there slower than the way back: the offset is off by half the difference.
        {"asymmetric", t, t + 3 * EIGHTH, t + 3 * EIGHTH, t + 4 * EIGHTH, EIGHTH},
        // Our clock just before the era's end and the server's a second on, past it; and
        // the other way round.
        {"server past the era's end", Ntp(0xFFFFFFFFu, 0), Ntp(0, HALF / 2), Ntp(0, HALF / 2),
         Ntp(0xFFFFFFFFu, HALF), SECOND},
        {"server before the era's end", Ntp(0, 0), Ntp(0xFFFFFFFFu, HALF / 2), Ntp(0xFFFFFFFFu, HALF / 2),
         Ntp(0, HALF), -SECOND},
        // Only the reply's arrival past the era's end: halved before they are taken, the
        // stamps would put the server 68 years off.
        {"only T4 past the era's end", Ntp(0xFFFFFFFFu, HALF), Ntp(0xFFFFFFFFu, HALF + HALF / 2),
         Ntp(0xFFFFFFFFu, HALF + HALF / 2), Ntp(0, 0), 0},
        // 63 years apart each way: their sum would not fit in 64 signed bits.
        {"decades behind", t, t - 2000000000LL * SECOND, t - 2000000000LL * SECOND, t, -2000000000LL * SECOND},
    };
    for (const OffsetCase& c : cases)
        EXPECT_EQ(NtpClockOffset(c.t1, c.t2, c.t3, c.t4), c.offset) << c.name;
}

TEST(NtpTime, RoundTripDelay)
{
    const NtpTimestamp t = Ntp(3460733206u, 0);
    const LONGLONG hour = 3600 * SECOND;
    const OffsetCase cases[] = {
        // The offset column holds the delay here.
        {"a quarter second there and back", t, t + hour + EIGHTH, t + hour + EIGHTH, t + 2 * EIGHTH, 2 * EIGHTH},
        {"the hold left out", t, t + hour + EIGHTH, t + hour + 4 * EIGHTH, t + 5 * EIGHTH, 2 * EIGHTH},
        {"a server behind", t, t - hour + EIGHTH, t - hour + EIGHTH, t + 2 * EIGHTH, 2 * EIGHTH},
        {"held longer than the round", t, t + EIGHTH, t + 3 * EIGHTH, t + EIGHTH, -EIGHTH},
        {"the round across the era's end", Ntp(0xFFFFFFFFu, HALF), Ntp(0xFFFFFFFFu, HALF + HALF / 2),
         Ntp(0xFFFFFFFFu, HALF + HALF / 2), Ntp(0, 0), SECOND / 2},
        {"the server across the era's end", t, Ntp(0xFFFFFFFFu, HALF), Ntp(0, 0), t + SECOND, SECOND / 2},
        // Stamps 68 years apart within the server's own: no delay that wraps to a small one.
        {"a hold that cannot be", t, t, t + (static_cast<NtpTimestamp>(1) << 63), t + SECOND, LLONG_MAX},
    };
    for (const OffsetCase& c : cases)
        EXPECT_EQ(NtpRoundTripDelay(c.t1, c.t2, c.t3, c.t4), c.offset) << c.name;
}

struct AdvanceCase {
    const char* name;
    NtpTimestamp from;
    ULONGLONG ticks;  // 100 ns
    NtpTimestamp to;
};

TEST(NtpTime, AdvancedByTheTimeGoneBy)
{
    const AdvanceCase cases[] = {
        {"nothing", Ntp(7, HALF), 0, Ntp(7, HALF)},
        {"a quarter second", Ntp(7, HALF), 2500000, Ntp(7, HALF + HALF / 2)},
        {"into the next second", Ntp(7, HALF), 7500000, Ntp(8, HALF / 2)},
        // 17 minutes: ticks times 2^32 would not fit in 64 bits.
        {"the longest interval", Ntp(7, 0), 10240000000ULL, Ntp(7 + 1024, 0)},
        {"across the era's end", Ntp(0xFFFFFFFFu, HALF), 10000000, Ntp(0, HALF)},
    };
    for (const AdvanceCase& c : cases)
        EXPECT_EQ(NtpAdvancedBy(c.from, c.ticks), c.to) << c.name;
}

}  // namespace
