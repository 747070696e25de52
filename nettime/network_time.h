#pragma once
// The network time operation: query, convert, set the clock, show, report.
#include <windows.h>

// Asks the time server for the time, shows it as China Standard Time in the dialog's
// network time field and, with setClock, sets the machine's clock to it (as UTC, so that
// it is right in any zone), unless the time lies before this program's release. Failures
// are reported in an error box; at most one such box is open at a time, and the refresh
// (setClock false) reports an outage only once until a query succeeds again. A sync
// command is always answered: when a box is open, it comes to the front if it says the
// same, and otherwise gives way to a box with the sync's own outcome. A clock set here is
// told to the dialog with WM_TIMECHANGE.
void FetchNetworkTime(HWND dialog, bool setClock);

// The error box for a platform error code, with an optional line after its text, in
// answer to the user's command: when one of the dialog's error boxes is already open, it
// comes to the front if it says the same, and gives way to this one if not.
void ShowLastErrorBox(HWND dialog, DWORD code, const char* advice = nullptr);

// The dialog is closing: no query or error box any more, and an error box that is open
// closes, so that nothing holds the dialog's end.
void EndNetworkTime(HWND dialog);
