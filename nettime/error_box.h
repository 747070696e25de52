#pragma once
// The error box of the network time operation: never two at once, every command answered,
// and gone once a success has settled what it tells of.
#include <windows.h>

// What an error box tells of, so that a later success knows whether it still holds.
enum BoxReason {
    BOX_QUERY_FAILED = 1,   // the server gave no time: no answer, refused, timed out
    BOX_CLOCK_NOT_SET = 2,  // the clock was refused, or the time lay before the release
    BOX_OTHER = 4,          // anything else; no success settles it
};

// The longest text of a box, in characters with the terminator.
const int ERROR_TEXT_SIZE = 512;

// What the dialog's network time keeps between calls, in DWLP_USER: the boxes' own loops
// run the dialog's timers, so a refresh can come in while a box is open.
const LONG_PTR OUTAGE_REPORTED = 1;  // a query failure was shown and no query has succeeded since
const LONG_PTR DIALOG_CLOSED = 2;    // the user closed the dialog: no query or box any more
const LONG_PTR QUERY_UNDER_WAY = 4;  // a query waits: what is sent to the dialog meanwhile
                                     // starts no other

bool HasFlag(HWND dialog, LONG_PTR flag);
void SetFlag(HWND dialog, LONG_PTR flag, bool on);

// Shows the error box with the text, and returns when it is closed. When one is open
// already, a refresh's failure (answerUser false) leaves it as it is; a command's outcome
// brings it to the front if it says the same, and otherwise takes its place. A box for a
// query failure marks the outage as reported.
void ShowErrorBox(HWND dialog, const wchar_t* text, BoxReason reason, bool answerUser);

// A success: the open box goes if it tells of one of the reasons (a mask of BoxReason).
void SettleErrorBox(HWND dialog, int reasons);

// The dialog is closing: the open box goes, and nothing takes its place.
void CloseErrorBox(HWND dialog);
