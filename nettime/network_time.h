#pragma once
// The network time operation: query, convert, set the clock, show, report.
#include <windows.h>

#include "error_box.h"

// The dialog has opened: the time source starts what it needs before its first query
// (a name's lookup), without waiting for it.
void StartNetworkTime(HWND dialog);

// The ten-second refresh: shows the network time as China Standard Time in the dialog's
// network time field, and never sets the clock. An outage is reported in an error box
// only once until a query succeeds again (see error_box.h).
void RefreshNetworkTime(HWND dialog);

// 对时: sets the machine's clock to the network time (as UTC, so that it is right in any
// zone), unless the time lies before this program's release, and shows it as the refresh
// does. Every failure is answered with an error box. A clock set here is told to the
// dialog with WM_TIMECHANGE.
void SyncClock(HWND dialog);

// 对时 where another instance, started with the right to set the clock, is to ask the
// server in this one's place: true where it may ask at once; else false, and the box that
// answers the command (the server's refusal, the failure that stands, or how long until
// the server may be asked again), as SyncClock would answer it here but for the clock.
// While a query waits, false too: the command comes again once it has ended, as SyncClock's
// does (query_under_way.h).
bool SyncMayGoElsewhere(HWND dialog);

// Both take the network time as the source allows (time_source.h): a fresh reply where its
// pace allows a request, else what the source answers without one. A success closes a box
// whose failure it has settled. The query's waits go on dispatching the dialog's messages
// (query_wait.h): a 对时 that comes meanwhile is answered once that query has ended, once
// however often it came, and a refresh waits for its next tick: never two queries at once.
// Should the dialog be closed meanwhile, the query ends at once, and its outcome is neither
// shown nor set. Every box comes after the query's waits have ended.

// The error box for a platform error code, with an optional line after its text, in
// answer to the user's command.
void ShowLastErrorBox(HWND dialog, DWORD code, const wchar_t* advice = nullptr, BoxReason reason = BOX_OTHER);

// The dialog is closing: no query or error box any more, and an error box that is open
// closes, so that nothing holds the dialog's end.
void EndNetworkTime(HWND dialog);
