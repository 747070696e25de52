// The clock line, byte for byte in GBK.
#include <gtest/gtest.h>

#include <string>

#include "clock_line.h"

namespace {

struct LineCase {
    SYSTEMTIME t;  // year, month, weekday, day, hour, minute, second, ms
    const char* line;
};

const LineCase kLines[] = {
    {{2009, 9, 2, 1, 10, 46, 46, 0}, "2009年09月01日   星期2   10:46:46"},
    {{1900, 1, 1, 1, 8, 0, 0, 0}, "1900年01月01日   星期1   08:00:00"},
    {{2026, 12, 0, 20, 0, 0, 0, 0}, "2026年12月20日   星期0   00:00:00"},
    {{2036, 2, 4, 7, 14, 28, 15, 999}, "2036年02月07日   星期4   14:28:15"},
    // Years below 1000 keep their leading zeros.
    {{99, 12, 6, 31, 23, 59, 59, 0}, "0099年12月31日   星期6   23:59:59"},
};

TEST(ClockLine, ByteForByte)
{
    for (const LineCase& c : kLines) {
        char line[CLOCK_LINE_SIZE];
        memset(line, 'x', sizeof line);
        FormatClockLine(c.t, line);
        EXPECT_EQ(std::string(line), std::string(c.line));
        // The rest of the buffer is zero: the line is always terminated.
        for (size_t i = strlen(line); i < sizeof line; ++i)
            ASSERT_EQ(line[i], '\0') << "byte " << i;
    }
}

TEST(ClockLine, IsGbk)
{
    char line[CLOCK_LINE_SIZE];
    FormatClockLine({2009, 9, 2, 1, 10, 46, 46, 0}, line);
    // 年 is C4 EA in GBK (E5 B9 B4 in UTF-8); 星期 is D0 C7 C6 DA.
    const std::string expected = "2009\xC4\xEA" "09\xD4\xC2" "01\xC8\xD5   \xD0\xC7\xC6\xDA" "2   10:46:46";
    EXPECT_EQ(std::string(line), expected);
}

}  // namespace
