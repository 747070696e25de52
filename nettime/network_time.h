#pragma once
#include <windows.h>

// Asks the time server for the time, shows it as China Standard Time in the dialog's
// network time field and, with setClock, sets the machine's clock to it. Failures are
// reported in an error box; at most one such box is open at a time, and the refresh
// (setClock false) reports an outage only once until a query succeeds again.
void FetchNetworkTime(HWND dialog, bool setClock);

// The error box for a platform error code, with an optional line after its text.
// Shows nothing when one of the dialog's error boxes is already open.
void ShowLastErrorBox(HWND dialog, DWORD code, const char* advice = nullptr);
