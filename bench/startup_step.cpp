// One step on the way from the least Win32 program to Tiqora's start-up, for the start-up
// benchmark to measure side by side. Each build says what it adds to the one before:
//   (none)                       a message box, and nothing else
//   the manifest                 the resources name Common Controls 6 (no define)
//   STEP_INIT_COMMON_CONTROLS    InitCommonControls, as Tiqora's WinMain calls it
//   STEP_SOCKETS                 the socket library among the imports
//   STEP_DIALOG                  the main dialog's template in place of the message box
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

namespace {

INT_PTR CALLBACK PlainDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        EndDialog(dialog, 0);
    return message == WM_INITDIALOG;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
#ifdef STEP_INIT_COMMON_CONTROLS
    InitCommonControls();
#endif
#ifdef STEP_SOCKETS
    // Referenced, so that the import is there; never called at start-up.
    if (GetTickCount() == 0)
        WSASetLastError(0);
#endif
#ifdef STEP_DIALOG
    DialogBoxParamA(instance, MAKEINTRESOURCEA(101), nullptr, PlainDialogProc, 0);
#else
    (void)instance;
    MessageBoxA(nullptr, "Hello", "Start-up", MB_OK);
#endif
    return 0;
}
