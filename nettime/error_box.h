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

// Shows the error box with the text, and returns when it is closed. When one is open
// already, a refresh's failure (answerUser false) leaves it as it is; a command's outcome
// brings it to the front if it says the same, and otherwise takes its place. A box for a
// query failure marks the outage as reported.
void ShowErrorBox(HWND dialog, const wchar_t* text, BoxReason reason, bool answerUser);

// A success: the open box goes if it tells of one of the reasons (a mask of BoxReason).
void SettleErrorBox(HWND dialog, int reasons);

// The dialog is closing: the open box goes, and nothing takes its place.
void CloseErrorBox(HWND dialog);
