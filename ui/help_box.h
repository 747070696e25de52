#pragma once
// The help box.
#include <windows.h>

// The help box, modal to the main dialog.
void ShowHelpBox(HWND dialog);

// Closes the help box if it is open, as its OK button does.
void CloseHelpBox(HWND dialog);
