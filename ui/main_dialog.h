#pragma once
// The main dialog's procedure, which the entry point runs the dialog with.
#include <windows.h>

#include "dll_search.h"

// What the program's start gives the dialog, through WM_INITDIALOG's parameter.
struct MainDialogStart {
    bool syncWhenShown;     // started with the full token to sync (elevation.h)
    DllSearchLimit search;  // what the start could do to the DLL search
};

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
