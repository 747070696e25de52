#pragma once
// The help box.
#include <windows.h>

// The help box, modal to the main dialog.
void ShowHelpBox(HWND dialog);
