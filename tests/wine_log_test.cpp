// Which of Wine's lines are a process's: this process writes lines shaped as Wine's on its
// own stderr, which tools/wine-run keeps where the log reads them back.
#include <gtest/gtest.h>

#include <cstdio>

#include "wine_log.h"

namespace {

void Write(const char* line)
{
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

}  // namespace

TEST(WineLog, TheLinesOfAProcessAreThoseWithItsIdAndWinesOwn)
{
    WineLog log;
    const char* lines[] = {
        "0114:0118:err:sync:NtSetSystemTime not allowed: difference 7 ms",             // its own
        "0120:0124:err:sync:NtSetSystemTime not allowed: difference 8 ms",             // another process's
        "10114:0118:err:seh:not this one either",                                      // an id that only ends so
        "0118:err:sync:a line without the process id",                                 // no "+pid": whose is unknown
        "wine: Unhandled page fault on write access to 00000000 (thread 0118), starting debugger...",
        "fault run: a line of the run's own",
        "0114:0130:fixme:ole:another thread of its own",
    };
    for (const char* line : lines)
        Write(line);
    std::vector<std::string> expected = {lines[0], lines[4], lines[6]};
    EXPECT_EQ(log.LastLinesOf(0x114, 10), expected);
    expected = {lines[4], lines[6]};
    EXPECT_EQ(log.LastLinesOf(0x114, 2), expected) << "not the last ones";
    expected = {lines[1], lines[4]};
    EXPECT_EQ(log.LastLinesOf(0x120, 10), expected);
}

TEST(WineLog, ReadsOnlyWhatCameAfterItWasOpened)
{
    Write("0114:0118:err:sync:before the log was opened");
    WineLog log;
    EXPECT_TRUE(log.LastLinesOf(0x114, 10).empty());
    Write("0114:0118:err:sync:after it");
    EXPECT_EQ(log.LastLinesOf(0x114, 10), std::vector<std::string>{"0114:0118:err:sync:after it"});
}
