// The main dialog: its procedure and the handlers of its three messages.
#include "main_dialog.h"

#include "../nettime/network_time.h"
#include "../resources/resource.h"
#include "clock_timers.h"
#include "help_box.h"

namespace {

const char TITLE[] = " Tiqora V1.0";

void OnInitMainDialog(HWND dialog)
{
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SetWindowTextA(dialog, TITLE);
    // No query here: the first comes with the first tick of the network clock.
    StartClockTimers(dialog);
}

void OnMainCommand(HWND dialog, int id)
{
    switch (id) {
    case IDC_SYNC:
        FetchNetworkTime(dialog, true);
        break;
    case IDC_HELP_BTN:
        ShowHelpBox(dialog);
        break;
    default:
        // IDCANCEL among them: Esc leaves the dialog open.
        break;
    }
}

void CloseMainDialog(HWND dialog)
{
    // EndDialog only hides the dialog while an error box's loop runs above it: its timers
    // would go on querying the server, unseen, until the box is closed.
    StopClockTimers(dialog);
    EndNetworkTime(dialog);
    EndDialog(dialog, 0);
}

}  // namespace

// The dialog manager's signature.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitMainDialog(dialog);
        return TRUE;  // the dialog manager gives the focus to 对时
    case WM_COMMAND:
        OnMainCommand(dialog, LOWORD(wParam));
        return FALSE;
    case WM_CLOSE:
        CloseMainDialog(dialog);
        return FALSE;
    default:
        return FALSE;
    }
}
