// The main dialog: its procedure and the handlers of its messages.
#include "main_dialog.h"

#include <commctrl.h>

#include "../nettime/dialog_flags.h"
#include "../nettime/network_time.h"
#include "../nettime/query_under_way.h"
#include "../resources/resource.h"
#include "clock_fields.h"
#include "clock_timers.h"
#include "elevation.h"
#include "help_box.h"
#include "tiqora_version.h"

#ifndef BCM_SETSHIELD
#define BCM_SETSHIELD (BCM_FIRST + 0x000C)  // Vista's, which the headers give only for Vista on
#endif

namespace {

const wchar_t TITLE[] = L" Tiqora V" TIQORA_TITLE_VERSION;
// After the platform's text when the program, or its path, could not be found as it was
// started with the full token: a program on a network drive of the user's, which the
// full token may not see, works from a folder of this PC's own.
const wchar_t RESTART_FAILED_TEXT[] = L"无法以管理员身份重新启动本程序。请把本程序复制到本机的文件夹中，再从那里运行。";
// Started with SYNC_SWITCH: the sync waits on the dialog until the dialog shows.
const wchar_t SYNC_WHEN_SHOWN_PROP[] = L"Tiqora.SyncWhenShown";
// Posted once the dialog shows, so that the sync runs with the window on screen.
const UINT WM_APP_SYNC_NOW = WM_APP + 1;

void OnInitMainDialog(HWND dialog, const MainDialogStart& start)
{
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SetWindowTextW(dialog, TITLE);
    FitClockFields(dialog);
    // As the Date and Time panel marks its button: pressing it asks for a right first.
    // The token, and what the start could do to the DLL search, hold while the program runs.
    if (SyncAsksForTheRight(ProcessElevationType(), start.search)) {
        SetFlag(dialog, ASKS_FOR_THE_RIGHT);
        SendDlgItemMessageW(dialog, IDC_SYNC, BCM_SETSHIELD, 0, TRUE);
    }
    if (start.syncWhenShown)
        SetPropW(dialog, SYNC_WHEN_SHOWN_PROP, reinterpret_cast<HANDLE>(1));
    // No query here: the first comes with the first tick of the network clock. What the
    // time source needs first (a name's lookup) starts now, and holds nothing.
    StartNetworkTime(dialog);
    StartClockTimers(dialog);
}

void CloseMainDialog(HWND dialog)
{
    // EndDialog only hides the dialog while a box's loop runs above it: its timers would
    // go on querying the server, unseen, and the program would not end, until the box is
    // closed. The dialog can be closed from outside (the taskbar, another program) even
    // while the help box has it disabled.
    StopClockTimers(dialog);
    EndNetworkTime(dialog);
    CloseHelpBox(dialog);
    EndDialog(dialog, 0);
}

// 对时 with a limited token: the program again, with the full one, syncs in this one's
// place; nothing is queried here. It starts with a pace of its own and asks at once: it is
// started only where this one's pace lets a request go now.
void AskForTheRightToSync(HWND dialog)
{
    if (!SyncMayGoElsewhere(dialog))
        return;
    // The platform may run a loop of its own while it asks the user, and this dialog's
    // timers and commands with it: no refresh of this one's may ask the server meanwhile,
    // and a 对时 or the help button given then comes once the prompt has gone.
    BeginQueryUnderWay(dialog);
    const DWORD error = StartWithTheFullToken(dialog);
    EndQueryUnderWay(dialog);
    switch (AfterAskingForTheRight(error == 0, error)) {
    case ASKED_END:
        // Never two Tiqora windows side by side.
        CloseMainDialog(dialog);
        break;
    case ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY:
        ShowLastErrorBox(dialog, error, RESTART_FAILED_TEXT);
        break;
    case ASKED_SHOW_ERROR:
        ShowLastErrorBox(dialog, error);
        break;
    case ASKED_NOTHING:
        break;
    }
}

void OnMainCommand(HWND dialog, int id)
{
    switch (id) {
    case IDC_SYNC:
        if (HasFlag(dialog, ASKS_FOR_THE_RIGHT))
            AskForTheRightToSync(dialog);
        else
            SyncClock(dialog);
        break;
    case IDC_HELP_BTN:
        // Its box's loop would hold a query's wait, which must end within its bound: the
        // box comes once the query has ended.
        if (!DeferWhileQueryWaits(dialog, IDC_HELP_BTN))
            ShowHelpBox(dialog);
        break;
    default:
        // IDCANCEL among them: Esc leaves the dialog open.
        break;
    }
}

void OnShowMainDialog(HWND dialog, bool shown)
{
    if (shown && RemovePropW(dialog, SYNC_WHEN_SHOWN_PROP))
        PostMessageW(dialog, WM_APP_SYNC_NOW, 0, 0);
}

// Started with SYNC_SWITCH, and now on screen: what 对时 does with the full token, never a
// second request for it. Posted messages come before painting, and the query holds the
// thread for up to its bound: the dialog and its controls draw themselves first, or a new
// window would stand blank while the server is silent.
void OnSyncWhenShown(HWND dialog)
{
    UpdateWindow(dialog);  // its children too
    SyncClock(dialog);
}

// The machine's clock has changed (a sync, or anything else): the local field shows it
// at once, and ticks on the new clock's seconds.
void OnTimeChange(HWND dialog)
{
    ShowLocalClockNow(dialog);
}

}  // namespace

// The dialog manager's signature.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitMainDialog(dialog, *reinterpret_cast<const MainDialogStart*>(lParam));
        return TRUE;  // the dialog manager gives the focus to 对时
    case WM_COMMAND:
        OnMainCommand(dialog, LOWORD(wParam));
        return FALSE;
    case WM_CLOSE:
        CloseMainDialog(dialog);
        return FALSE;
    case WM_SYSCOMMAND:
        // Close from outside (the taskbar's, say) while the help box has the dialog
        // disabled: the default handling drops every system command of a disabled window.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            CloseMainDialog(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_SHOWWINDOW:
        OnShowMainDialog(dialog, wParam != FALSE);
        return FALSE;
    case WM_APP_SYNC_NOW:
        OnSyncWhenShown(dialog);
        return TRUE;
    case WM_TIMECHANGE:
        OnTimeChange(dialog);
        return FALSE;
    default:
        return FALSE;
    }
}
