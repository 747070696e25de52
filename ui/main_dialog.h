#pragma once
// The main dialog's procedure, which WinMain runs the dialog with.
#include <windows.h>

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
