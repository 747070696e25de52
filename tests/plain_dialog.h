#pragma once
// The program's main dialog template, made in the test's own process with a procedure
// that does nothing: the network time operation and the layout work on it as on the
// program's dialog, with nothing of the program's own procedure in the way.
#include <windows.h>

// The dialog, from the test program's own resources (IDD_MAIN), or null.
HWND CreatePlainMainDialog();
