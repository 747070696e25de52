// The two operations behind the sync button and the ten-second refresh.
#include "network_time.h"

#include "../resources/resource.h"
#include "clock_line.h"
#include "dialog_flags.h"
#include "error_text.h"
#include "query_under_way.h"
#include "query_wait.h"
#include "time_convert.h"
#include "time_source.h"
#include "tiqora_release.h"

namespace {

const wchar_t NO_TIME_TEXT[] = L"时间服务器没有返回时间。";
const wchar_t RUN_AS_ADMIN_TEXT[] = L"请以管理员身份运行本程序后再对时。";
const wchar_t BEFORE_RELEASE_TEXT[] = L"时间服务器给出的时间早于本程序的发布日期，本机时间没有更改。";
const wchar_t UNSYNCHRONIZED_TEXT[] = L"时间服务器自己的时钟尚未同步，没有可以给出的时间，本机时间没有更改。\n"
                                      L"请稍后再对时。";
const wchar_t RATE_TEXT[] = L"时间服务器要求本程序减少询问的次数，本程序已放慢询问。\n"
                            L"请稍后再对时。";
const wchar_t DENIED_TEXT[] = L"时间服务器拒绝为本机提供时间，本程序在重新启动之前不再向它询问。\n"
                              L"请稍后重新启动本程序再对时。";
const wchar_t NO_ADDRESS_TEXT[] = L"请检查网络连接与域名解析（DNS）设置后再对时。";
// Where another instance is to ask in this one's place, and the server may not be asked
// yet: the seconds until it may, rounded up.
const wchar_t WAIT_TEXT[] = L"为了不过于频繁地询问时间服务器，请在 %lu 秒后再对时。";

void ReportQueryFailure(HWND dialog, const TimeQueryResult& result, bool answerUser)
{
    wchar_t text[ERROR_TEXT_SIZE];
    switch (result.outcome) {
    case QUERY_NO_TIME:
        lstrcpynW(text, NO_TIME_TEXT, ERROR_TEXT_SIZE);
        break;
    case QUERY_UNSYNCHRONIZED:
        lstrcpynW(text, UNSYNCHRONIZED_TEXT, ERROR_TEXT_SIZE);
        break;
    case QUERY_RATE:
        lstrcpynW(text, RATE_TEXT, ERROR_TEXT_SIZE);
        break;
    case QUERY_DENIED:
        lstrcpynW(text, DENIED_TEXT, ERROR_TEXT_SIZE);
        break;
    case QUERY_NO_ADDRESS:
        FormatErrorText(result.errorCode, NO_ADDRESS_TEXT, text, ERROR_TEXT_SIZE);
        break;
    default:
        FormatErrorText(result.errorCode, nullptr, text, ERROR_TEXT_SIZE);
        break;
    }
    ShowErrorBox(dialog, text, BOX_QUERY_FAILED, answerUser);
}

// The field shows the server's time; what an open box says of the server no longer holds
// (nor, where settled holds BOX_CLOCK_NOT_SET, what it says of the clock).
void ShowNetworkTime(HWND dialog, const TimeQueryResult& result, int settled)
{
    SYSTEMTIME shown = ServerSecondsToUtc(result.seconds);
    ShiftToUtcPlus8(shown);
    ShowClockLine(dialog, IDC_NET_TIME, shown);
    ClearFlag(dialog, OUTAGE_REPORTED);
    SettleErrorBox(dialog, settled);
}

// The source's answer, with the dialog marked as waiting for it meanwhile. What other
// threads have sent first is answered first (a close there asks nothing).
TimeQueryResult AskTheSource(HWND dialog, TimeQueryResult (*ask)(HWND))
{
    BeginQueryUnderWay(dialog);
    AnswerSentMessages();
    const TimeQueryResult result =
        HasFlag(dialog, DIALOG_CLOSED) ? TimeQueryResult{QUERY_SOCKET_ERROR, 0, WSAEINTR} : ask(dialog);
    EndQueryUnderWay(dialog);
    return result;
}

}  // namespace

void ShowLastErrorBox(HWND dialog, DWORD code, const wchar_t* advice, BoxReason reason)
{
    wchar_t text[ERROR_TEXT_SIZE];
    FormatErrorText(code, advice, text, ERROR_TEXT_SIZE);
    ShowErrorBox(dialog, text, reason, true);
}

void StartNetworkTime(HWND dialog)
{
    StartTimeSource(dialog);
}

void RefreshNetworkTime(HWND dialog)
{
    if (HasFlag(dialog, DIALOG_CLOSED) || HasFlag(dialog, QUERY_UNDER_WAY))
        return;
    TimeQueryResult result = AskTheSource(dialog, TimeForRefresh);
    if (HasFlag(dialog, DIALOG_CLOSED))
        return;
    if (result.outcome != QUERY_OK) {
        // The refresh tells of an outage once.
        if (!HasFlag(dialog, OUTAGE_REPORTED))
            ReportQueryFailure(dialog, result, false);
        return;
    }
    ShowNetworkTime(dialog, result, BOX_QUERY_FAILED);
}

bool SyncMayGoElsewhere(HWND dialog)
{
    if (HasFlag(dialog, DIALOG_CLOSED) || DeferWhileQueryWaits(dialog, IDC_SYNC))
        return false;
    TimeQueryResult answer = {QUERY_NO_TIME, 0, 0};
    DWORD waitMs = 0;
    switch (PermitForSync(dialog, &answer, &waitMs)) {
    case SYNC_MAY_ASK:
        return true;
    case SYNC_GETS_ANSWER:
        ReportQueryFailure(dialog, answer, true);
        return false;
    case SYNC_MUST_WAIT: {
        wchar_t text[ERROR_TEXT_SIZE];
        wsprintfW(text, WAIT_TEXT, (waitMs + 999) / 1000);
        ShowErrorBox(dialog, text, BOX_OTHER, true);
        return false;
    }
    }
    return false;
}

void SyncClock(HWND dialog)
{
    if (HasFlag(dialog, DIALOG_CLOSED) || DeferWhileQueryWaits(dialog, IDC_SYNC))
        return;
    TimeQueryResult result = AskTheSource(dialog, TimeForSync);
    // Closed while the query waited: the user wants nothing more of it, the clock least of all.
    if (HasFlag(dialog, DIALOG_CLOSED))
        return;
    if (result.outcome != QUERY_OK) {
        // A sync command the user gave is always answered.
        ReportQueryFailure(dialog, result, true);
        return;
    }

    SYSTEMTIME utc = ServerSecondsToUtc(result.seconds);
    utc.wMilliseconds = result.milliseconds;
    // The clock is set from UTC: as local time, China's time would be taken in the PC's
    // own zone, hours off anywhere else. An unsigned count of 1900 on (or a server that
    // lies) may lie before this program existed: no such time is ever set. The clock is
    // set straight after the reply, before any work on windows, which can take a while
    // (Wine without a window manager waits for one to hide a window): the reply's second
    // is still the clock's.
    const bool beforeRelease = result.seconds < RELEASE_DAY_COUNT;
    bool set = false;
    DWORD setError = 0;
    if (!beforeRelease) {
        set = SetSystemTime(&utc) != FALSE;
        if (!set)
            setError = GetLastError();
    }

    // Windows tells its windows of a new clock with this message; Wine does not.
    if (set)
        PostMessageW(dialog, WM_TIMECHANGE, 0, 0);
    // The field shows the server's time even when the clock was not set.
    ShowNetworkTime(dialog, result, set ? BOX_QUERY_FAILED | BOX_CLOCK_NOT_SET : BOX_QUERY_FAILED);
    if (beforeRelease)
        ShowErrorBox(dialog, BEFORE_RELEASE_TEXT, BOX_CLOCK_NOT_SET, true);
    else if (setError)
        ShowLastErrorBox(dialog, setError, RUN_AS_ADMIN_TEXT, BOX_CLOCK_NOT_SET);
}

void EndNetworkTime(HWND dialog)
{
    SetFlag(dialog, DIALOG_CLOSED);
    EndTimeSource(dialog);
    // Its loop holds the dialog's: the program ends when it closes.
    CloseErrorBox(dialog);
}
