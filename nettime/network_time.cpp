// The one operation behind the sync button and the ten-second refresh, and its error boxes.
#include "network_time.h"

#include "../resources/resource.h"
#include "box_search.h"
#include "clock_line.h"
#include "error_text.h"
#include "time_convert.h"
#include "time_query.h"
#include "tiqora_release.h"

namespace {

const char NO_TIME_TEXT[] = "时间服务器没有返回时间。";
const char RUN_AS_ADMIN_TEXT[] = "请以管理员身份运行本程序后再对时。";
const char BEFORE_RELEASE_TEXT[] = "时间服务器给出的时间早于本程序的发布日期，本机时间没有更改。";
const int ERROR_TEXT_SIZE = 512;

// The error-box state lives on the dialog, in DWLP_USER, because the box's own message
// loop runs the dialog's timers: a refresh can come in while a box is still open.
const LONG_PTR ERROR_BOX_OPEN = 1;   // one of our error boxes is on screen
const LONG_PTR OUTAGE_REPORTED = 2;  // a failure was reported and no query has succeeded since
const LONG_PTR DIALOG_CLOSED = 4;    // the user closed the dialog: no query or box any more
const LONG_PTR BOX_REPLACED = 8;     // the open box gave way to a new text: show that next
// The text of the open box, in the frame of the call that shows it, while it is open.
const char BOX_TEXT_PROP[] = "Tiqora.ErrorBoxText";

bool HasFlag(HWND dialog, LONG_PTR flag)
{
    return (GetWindowLongPtrA(dialog, DWLP_USER) & flag) != 0;
}

void SetFlag(HWND dialog, LONG_PTR flag, bool on)
{
    LONG_PTR flags = GetWindowLongPtrA(dialog, DWLP_USER);
    SetWindowLongPtrA(dialog, DWLP_USER, on ? flags | flag : flags & ~flag);
}

// The error box that is open over the dialog, or null: the one message box of the
// dialog's thread that has no owner.
HWND OpenErrorBox(HWND dialog)
{
    return FindOpenBox(dialog, nullptr);
}

// The open box, above every window and with the keyboard. The foreground alone is not
// enough: where the windows are X's own (Wine without a desktop), it leaves the box
// under the dialog, and Enter would close a box the user cannot see.
void RaiseBox(HWND box)
{
    SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(box);
}

// Shows the box unless one is open; extraFlag is set before the box's loop starts.
// answerUser: the user gave the command and waits for its answer.
void ShowErrorBox(HWND dialog, const char* text, LONG_PTR extraFlag, bool answerUser)
{
    if (HasFlag(dialog, DIALOG_CLOSED))
        return;
    if (HasFlag(dialog, ERROR_BOX_OPEN)) {
        // Never two boxes; but the command must not go unanswered. The refresh leaves the
        // open box where it is: every ten seconds it would take the focus from whatever
        // the user is doing.
        if (!answerUser)
            return;
        HWND box = OpenErrorBox(dialog);
        char* shown = static_cast<char*>(GetPropA(dialog, BOX_TEXT_PROP));
        if (!box || !shown)
            return;  // not on screen yet: it is about to show
        if (lstrcmpA(shown, text) == 0) {
            // It may lie under the dialog since the user clicked it.
            RaiseBox(box);
            return;
        }
        // A different outcome: the open box goes, and the loop that showed it shows this
        // text in its place. No second box, and the stack stays as deep as it is.
        lstrcpynA(shown, text, ERROR_TEXT_SIZE);
        SetFlag(dialog, BOX_REPLACED | extraFlag, true);
        SendMessageA(box, WM_COMMAND, IDOK, 0);
        return;
    }
    char shown[ERROR_TEXT_SIZE];
    lstrcpynA(shown, text, sizeof shown);
    SetPropA(dialog, BOX_TEXT_PROP, shown);
    SetFlag(dialog, ERROR_BOX_OPEN | extraFlag, true);
    do {
        SetFlag(dialog, BOX_REPLACED, false);
        // No owner: the dialog stays usable, and its clocks keep running, while the box is up.
        MessageBoxA(nullptr, shown, nullptr, MB_ICONERROR | MB_OK);
    } while (HasFlag(dialog, BOX_REPLACED) && !HasFlag(dialog, DIALOG_CLOSED));
    RemovePropA(dialog, BOX_TEXT_PROP);
    SetFlag(dialog, ERROR_BOX_OPEN | BOX_REPLACED, false);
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

    SYSTEMTIME utc = ServerSecondsToUtc(result.seconds);
    SYSTEMTIME shown = utc;
    ShiftToUtcPlus8(shown);
    // The clock is set from UTC: as local time, China's time would be taken in the PC's
    // own zone, hours off anywhere else. An unsigned count of 1900 on (or a server that
    // lies) may lie before this program existed: no such time is ever set.
    bool beforeRelease = result.seconds < RELEASE_DAY_COUNT;
    DWORD setError = 0;
    if (setClock && !beforeRelease) {
        if (SetSystemTime(&utc))
            // Windows tells its windows of a new clock with this message; Wine does not.
            PostMessageA(dialog, WM_TIMECHANGE, 0, 0);
        else
            setError = GetLastError();
    }
    // The field shows the server's time even when the clock was not set.
    ShowClockLine(dialog, IDC_NET_TIME, shown);
    if (setClock && beforeRelease)
        ShowErrorBox(dialog, BEFORE_RELEASE_TEXT, 0, true);
    else if (setError)
        ShowLastErrorBox(dialog, setError, RUN_AS_ADMIN_TEXT);
}

void EndNetworkTime(HWND dialog)
{
    SetFlag(dialog, DIALOG_CLOSED, true);
    // Its loop holds the dialog's: the program ends when it closes.
    if (HWND box = OpenErrorBox(dialog))
        PostMessageA(box, WM_COMMAND, IDOK, 0);
}
