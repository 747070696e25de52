#include "network_time.h"

#include "../resources/resource.h"
#include "clock_line.h"
#include "error_text.h"
#include "time_convert.h"
#include "time_query.h"

namespace {

const char NO_TIME_TEXT[] = "时间服务器没有返回时间。";
const char RUN_AS_ADMIN_TEXT[] = "请以管理员身份运行本程序后再对时。";

// The error-box state lives on the dialog, in DWLP_USER, because the box's own message
// loop runs the dialog's timers: a refresh can come in while a box is still open.
const LONG_PTR ERROR_BOX_OPEN = 1;   // one of our error boxes is on screen
const LONG_PTR OUTAGE_REPORTED = 2;  // a failure was reported and no query has succeeded since

bool HasFlag(HWND dialog, LONG_PTR flag)
{
    return (GetWindowLongPtrA(dialog, DWLP_USER) & flag) != 0;
}

void SetFlag(HWND dialog, LONG_PTR flag, bool on)
{
    LONG_PTR flags = GetWindowLongPtrA(dialog, DWLP_USER);
    SetWindowLongPtrA(dialog, DWLP_USER, on ? flags | flag : flags & ~flag);
}

// Shows the box unless one is open; extraFlag is set before the box's loop starts.
void ShowErrorBox(HWND dialog, const char* text, LONG_PTR extraFlag)
{
    if (HasFlag(dialog, ERROR_BOX_OPEN))
        return;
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
    char text[512];
    if (result.outcome == QUERY_NO_TIME)
        lstrcpynA(text, NO_TIME_TEXT, sizeof text);
    else
        FormatErrorText(result.errorCode, text, sizeof text);
    ShowErrorBox(dialog, text, OUTAGE_REPORTED);
}

}  // namespace

void ShowLastErrorBox(HWND dialog, DWORD code, const char* advice)
{
    char text[512];
    FormatErrorText(code, text, sizeof text - 128);
    if (advice) {
        lstrcatA(text, "\n");
        lstrcatA(text, advice);
    }
    ShowErrorBox(dialog, text, 0);
}

void FetchNetworkTime(HWND dialog, bool setClock)
{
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
