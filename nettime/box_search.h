#pragma once
// Finding the message boxes that the dialog's thread has on screen.
#include <windows.h>

// The visible message box of the dialog's thread whose owner is owner (null: a box with
// no owner), or null when there is none.
HWND FindOpenBox(HWND dialog, HWND owner);
