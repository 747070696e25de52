// The main dialog template with a procedure of the tests' own.
#include "plain_dialog.h"

#include "network_time.h"
#include "resource.h"

namespace {

// FALSE for each message leaves it to the dialog manager's own handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

INT_PTR CALLBACK SyncingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_SYNC)
        SyncClock(dialog);
    else if (message == WM_CLOSE)
        EndNetworkTime(dialog);
    // FALSE even for the two messages acted on above, so the dialog manager still handles them.
    // Nothing here destroys the window.
    return FALSE;
}

}  // namespace

HWND CreatePlainMainDialog()
{
    // Modeless, so the call returns at once and the window answers only while the creating thread
    // handles messages.
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, PlainDialogProc, 0);
}

HWND CreateMainDialogThatSyncs()
{
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, SyncingDialogProc, 0);
}
