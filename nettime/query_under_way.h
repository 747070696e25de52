#pragma once
// The mark that a query holds the dialog's thread (or the platform's consent prompt does,
// for the restart with the full token), and the commands that come meanwhile. Its waits
// dispatch every message, so a refresh, 对时 or the help button can come in the middle of
// one: none of them may start a second query, or open a box or modal loop, whose own loop
// would hold the query's wait past its bound. Each such command is recorded once, however
// often it comes, and posted once, when the mark ends.
#include <windows.h>

// Marks the dialog as waiting; each call is matched by EndQueryUnderWay.
void BeginQueryUnderWay(HWND dialog);

// Ends the mark: each command recorded meanwhile is posted to the dialog once, to come
// again in whichever loop runs then, unless the dialog has closed.
void EndQueryUnderWay(HWND dialog);

// For a command that starts a query or a modal loop (IDC_SYNC, IDC_HELP_BTN): where a query
// is under way, records it to come again once that query has ended, and true; false where
// none is, and the command is the caller's to carry out now.
bool DeferWhileQueryWaits(HWND dialog, int commandId);
