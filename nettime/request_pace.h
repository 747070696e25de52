#pragma once
// How often the server is asked, and what is answered between requests: the source's
// least interval between two requests (time_source.h), widened when the server asks for
// less (RATE), and no request at all once it has refused (DENY, RSTR), until the program
// starts again.
#include <windows.h>

#include "query_result.h"

// The most that a reply may have aged and still answer for the network time, advanced
// by the time gone since it came.
const DWORD REPLY_LIFETIME_MS = 64000;
// The widest the interval grows with RATE: 17 minutes, NTP's usual longest poll.
const DWORD LONGEST_INTERVAL_MS = 1024000;

// The network time now: a fresh query where the interval allows a request; else the last
// good reply advanced by the tick count gone since, when that reply is at most
// REPLY_LIFETIME_MS old; else the failure of the last request. The state lives on the
// dialog.
TimeQueryResult PacedNetworkTime(HWND dialog);

// The dialog is closing: its state goes.
void EndRequestPace(HWND dialog);
