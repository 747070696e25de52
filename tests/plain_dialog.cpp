// The main dialog template with a procedure of the tests' own.
#include "plain_dialog.h"

#include "network_time.h"
#include "resource.h"

namespace {

INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

INT_PTR CALLBACK SyncingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_SYNC)
        SyncClock(dialog);
    else if (message == WM_CLOSE)
        EndNetworkTime(dialog);
    // FALSE leaves each message to the dialog manager as well. It turns WM_CLOSE into an IDCANCEL
    // command, which nothing here handles, so the window outlives a close until DestroyWindow.
    return FALSE;
}

const wchar_t RESTARTS_PROP[] = L"Tiqora.Test.Restarts";

// Counts in the caller's int, instead of calling SyncClock, each IDC_SYNC press for which
// SyncMayGoElsewhere returns true. The window property carries the pointer from WM_INITDIALOG
// until WM_NCDESTROY, so each dialog has its own counter.
INT_PTR CALLBACK SyncingElsewhereDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        SetPropW(dialog, RESTARTS_PROP, reinterpret_cast<HANDLE>(lParam));
    else if (message == WM_COMMAND && LOWORD(wParam) == IDC_SYNC && SyncMayGoElsewhere(dialog))
        ++*static_cast<int*>(GetPropW(dialog, RESTARTS_PROP));
    else if (message == WM_CLOSE)
        EndNetworkTime(dialog);
    else if (message == WM_NCDESTROY)
        RemovePropW(dialog, RESTARTS_PROP);
    return FALSE;
}

}  // namespace

HWND CreatePlainMainDialog()
{
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, PlainDialogProc, 0);
}

HWND CreateMainDialogThatSyncs()
{
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, SyncingDialogProc, 0);
}

ScopedDialog::~ScopedDialog()
{
    if (!dialog_)
        return;
    // Needs the window still there, so it comes before DestroyWindow; after a WM_CLOSE to a
    // syncing dialog this is a second call.
    EndNetworkTime(dialog_);
    DestroyWindow(dialog_);
    MSG msg;
    // The null window takes in the whole thread's queue, so no message left over reaches the
    // thread's next dialog.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// The dialog keeps only the pointer: the int must outlive the window.
HWND CreateMainDialogThatSyncsElsewhere(int* restarts)
{
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr,
                              SyncingElsewhereDialogProc, reinterpret_cast<LPARAM>(restarts));
}
