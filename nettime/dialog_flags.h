#pragma once
// What the main dialog keeps between calls, as flags in its DWLP_USER: the boxes' own
// loops run the dialog's timers and commands, so a refresh or a 对时 can come in while a
// query or a box is under way, and must know of it.
#include <windows.h>

const LONG_PTR OUTAGE_REPORTED = 1;     // a query failure was shown and no query has succeeded since
const LONG_PTR DIALOG_CLOSED = 2;       // the user closed the dialog: no query or box any more
const LONG_PTR QUERY_UNDER_WAY = 4;     // a query waits: what is sent to the dialog meanwhile
                                        // starts no other (query_under_way.h)
const LONG_PTR ASKS_FOR_THE_RIGHT = 8;  // 对时 asks for the right to set the clock first
const LONG_PTR SYNC_DEFERRED = 16;      // 对时 came while a query waited: it comes again after
const LONG_PTR HELP_DEFERRED = 32;      // the help button came while a query waited: likewise

bool HasFlag(HWND dialog, LONG_PTR flag);
void SetFlag(HWND dialog, LONG_PTR flag);
void ClearFlag(HWND dialog, LONG_PTR flag);
