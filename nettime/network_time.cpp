// The one operation behind the sync button and the ten-second refresh, and its error boxes.
#include "network_time.h"

#include "../resources/resource.h"
#include "clock_line.h"
#include "error_text.h"
#include "time_convert.h"
#include "time_query.h"

namespace {

const char NO_TIME_TEXT[] = "时间服务器没有返回时间。";
const char RUN_AS_ADMIN_TEXT[] = "请以管理员身份运行本程序后再对时。";
const int ERROR_TEXT_SIZE = 512;

// The error-box state lives on the dialog, in DWLP_USER, because the box's own message
// loop runs the dialog's timers: a refresh can come in while a box is still open.
const LONG_PTR ERROR_BOX_OPEN = 1;   // one of our error boxes is on screen
const LONG_PTR OUTAGE_REPORTED = 2;  // a failure was reported and no query has succeeded since
const LONG_PTR DIALOG_CLOSED = 4;    // the user closed the dialog: no query or box any more

bool HasFlag(HWND dialog, LONG_PTR flag)
{
    return (GetWindowLongPtrA(dialog, DWLP_USER) & flag) != 0;
}

void SetFlag(HWND dialog, LONG_PTR flag, bool on)
{
    LONG_PTR flags = GetWindowLongPtrA(dialog, DWLP_USER);
    SetWindowLongPtrA(dialog, DWLP_USER, on ? flags | flag : flags & ~flag);
}

struct BoxSearch {
    HWND dialog;
    HWND box;
};

BOOL CALLBACK FindErrorBox(HWND window, LPARAM param)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
    char cls[16] = "";
    GetClassNameA(window, cls, sizeof cls);
    // Of the dialog's thread's windows, only the error box is an unowned message box: the
    // help box belongs to the dialog.
    if (window != search->dialog && lstrcmpA(cls, "#32770") == 0 && GetWindow(window, GW_OWNER) == nullptr &&
        IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

// The error box that is open over the dialog, or null.
HWND OpenErrorBox(HWND dialog)
{
    BoxSearch search = {dialog, nullptr};
    EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), FindErrorBox, reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// Shows the box unless one is open; extraFlag is set before the box's loop starts.
// answerUser: the user gave the command and waits for its answer.
void ShowErrorBox(HWND dialog, const char* text, LONG_PTR extraFlag, bool answerUser)
{
    if (HasFlag(dialog, DIALOG_CLOSED))
        return;
    if (HasFlag(dialog, ERROR_BOX_OPEN)) {
        // Never two boxes; but the open one may lie under the dialog since the user clicked
        // it, and the command must not go unanswered. The refresh leaves it where it is:
        // every ten seconds it would take the focus from whatever the user is doing.
        HWND box = answerUser ? OpenErrorBox(dialog) : nullptr;
        if (box)
            SetForegroundWindow(box);
        return;
    }
    SetFlag(dialog, ERROR_BOX_OPEN | extraFlag, true);
    // No owner: the dialog stays usable, and its clocks keep running, while the box is up.
    MessageBoxA(nullptr, text, nullptr, MB_ICONERROR | MB_OK);
    SetFlag(dialog, ERROR_BOX_OPEN, false);
}

void ReportQueryFailure(HWND dialog, const TimeQueryResult& result, bool fromSync)
{
    // The refresh tells of an outage once; a sync command the user gave is always answered.
    if (!fromSync && HasFlag(dialog, OUTAGE_REPORTED))
        return;
    char text[ERROR_TEXT_SIZE];
    if (result.outcome == QUERY_NO_TIME)
        lstrcpynA(text, NO_TIME_TEXT, sizeof text);
    else
        FormatErrorText(result.errorCode, nullptr, text, sizeof text);
    ShowErrorBox(dialog, text, OUTAGE_REPORTED, fromSync);
}

}  // namespace

void ShowLastErrorBox(HWND dialog, DWORD code, const char* advice)
{
    char text[ERROR_TEXT_SIZE];
    FormatErrorText(code, advice, text, sizeof text);
    ShowErrorBox(dialog, text, 0, true);
}

void FetchNetworkTime(HWND dialog, bool setClock)
{
    if (HasFlag(dialog, DIALOG_CLOSED))
        return;
    TimeQueryResult result = QueryTimeServer();
    if (result.outcome != QUERY_OK) {
        ReportQueryFailure(dialog, result, setClock);
        return;
    }
    SetFlag(dialog, OUTAGE_REPORTED, false);

    SYSTEMTIME t = ServerSecondsToUtc(result.seconds);
    ShiftToUtcPlus8(t);
    DWORD setError = 0;
    if (setClock && !SetLocalTime(&t))
        setError = GetLastError();
    // The field shows the server's time even when the clock could not be set.
    ShowClockLine(dialog, IDC_NET_TIME, t);
    if (setError)
        ShowLastErrorBox(dialog, setError, RUN_AS_ADMIN_TEXT);
}

void EndNetworkTime(HWND dialog)
{
    SetFlag(dialog, DIALOG_CLOSED, true);
    // Its loop holds the dialog's: the program ends when it closes.
    if (HWND box = OpenErrorBox(dialog))
        PostMessageA(box, WM_COMMAND, IDOK, 0);
}
