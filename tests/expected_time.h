#pragma once
// What the program should show and ask for, worked out independently of the run.
#include <windows.h>

#include <cstdint>
#include <string>

// The clock line that the network field shows for a server count.
std::string LineFor(uint32_t count);

// The clock line of a local time.
std::string LineOf(const SYSTEMTIME& t);

// The platform's text for an error code, as the error box shows it, asked of the platform
// here; "错误代码 N" when it has none.
std::string ErrorText(DWORD code);

// What Wine reports, in ms, for a clock setting from a server that is offsetSeconds
// ahead: the record is UTC+8 set as local time, and Wine takes the machine's zone off.
long ExpectedClockDifferenceMs(long offsetSeconds);
