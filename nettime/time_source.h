#pragma once
// Where a program's network time comes from: each program links one source (the Time
// Protocol's or NTP's), and the network time operation asks it through these calls only.
#include <windows.h>

#include "query_result.h"

// The least time from the end of one request to the server to the next, in
// milliseconds: 0 where every query may ask at once.
DWORD MinimumRequestIntervalMs();

// Starts what the source needs before its first query (the lookup of the server's name),
// without waiting for it. Its state lives on the dialog.
void StartTimeSource(HWND dialog);

// One query of the server, for the dialog's thread: it never holds the caller on a name
// for longer than QUERY_TIMEOUT_MS, nor on the reply.
TimeQueryResult QueryTimeSource(HWND dialog);

// The dialog is closing: what StartTimeSource made goes.
void EndTimeSource(HWND dialog);
