#pragma once
// Where a program's network time comes from: each program links one source (the Time
// Protocol's or NTP's), and the network time operation asks it through these calls only.
#include <windows.h>

#include "query_result.h"

// Starts what the source needs before its first query (the lookup of the server's name),
// without waiting for it. Its state lives on the dialog's windows.
void StartTimeSource(HWND dialog);

// The network time for the ten-second refresh, and for 对时: each asks the server where
// the source's pace allows a request for it, and otherwise answers from what the source
// has learnt. Neither holds the dialog's thread for longer than QUERY_TIMEOUT_MS, the
// server's name and its reply together.
TimeQueryResult TimeForRefresh(HWND dialog);
TimeQueryResult TimeForSync(HWND dialog);

// Whether 对时 may send a request now, asked where this instance cannot set the clock and
// another one, started with the right to, is to ask the server in its place (it starts
// with nothing of what this one has learnt).
enum SyncPermit {
    SYNC_MAY_ASK,      // a request may go now
    SYNC_GETS_ANSWER,  // none may go, and 对时 gets *answer: a refusal, or the failure that
                       // stands (no reply stands in for it)
    SYNC_MUST_WAIT,    // none may go for *waitMs ms; here the last reply would stand in, but
                       // the other instance would have none
};
SyncPermit PermitForSync(HWND dialog, TimeQueryResult* answer, DWORD* waitMs);

// The dialog is closing: no request any more. What the source holds stays until the
// dialog's windows are destroyed, since a query of this thread may still be waiting.
void EndTimeSource(HWND dialog);
