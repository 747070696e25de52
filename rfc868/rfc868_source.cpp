// The Time Protocol as the network time's source: the compiled-in address, asked afresh
// at every query, for the refresh and for 对时 alike.
#include "../nettime/socket_round.h"
#include "../nettime/time_source.h"
#include "time_query.h"

namespace {

// On the dialog: the event that every query's waits wake on, made once.
const wchar_t WAKE_PROP[] = L"Tiqora.QueryWake";
// On the dialog while the source holds the socket library: each query's start and end of
// it are then a count's, where its own would cost a third of a query (Wine sets its socket
// layer up and down each time).
const wchar_t LIBRARY_PROP[] = L"Tiqora.SocketLibrary";

// Makes the event and keeps it on the dialog: it, or null where it could not be kept.
HANDLE KeepWake(HWND dialog)
{
    HANDLE wake = MakeWakeEvent();
    if (wake && !SetPropW(dialog, WAKE_PROP, wake)) {
        CloseHandle(wake);
        wake = nullptr;
    }
    return wake;
}

TimeQueryResult Query(HWND dialog)
{
    // None kept at the start: this query tries again.
    HANDLE wake = static_cast<HANDLE>(GetPropW(dialog, WAKE_PROP));
    if (!wake)
        wake = KeepWake(dialog);
    if (wake)
        return QueryTimeServer(wake);
    // Still none kept: one for this query alone.
    wake = MakeWakeEvent();
    if (!wake)
        return {QUERY_SOCKET_ERROR, 0, GetLastError()};
    const TimeQueryResult result = QueryTimeServer(wake);
    CloseHandle(wake);
    return result;
}

}  // namespace

void StartTimeSource(HWND dialog)
{
    KeepWake(dialog);
    if (StartSocketLibrary() == 0 && !SetPropW(dialog, LIBRARY_PROP, reinterpret_cast<HANDLE>(1)))
        EndSocketLibrary();
}

TimeQueryResult TimeForRefresh(HWND dialog)
{
    return Query(dialog);
}

TimeQueryResult TimeForSync(HWND dialog)
{
    return Query(dialog);
}

// Every query asks afresh: there is no pace to keep.
SyncPermit PermitForSync(HWND, TimeQueryResult*, DWORD*)
{
    return SYNC_MAY_ASK;
}

void EndTimeSource(HWND dialog)
{
    // No query is under way: this one holds the dialog's thread while it waits.
    if (HANDLE wake = static_cast<HANDLE>(RemovePropW(dialog, WAKE_PROP)))
        CloseHandle(wake);
    if (RemovePropW(dialog, LIBRARY_PROP))
        EndSocketLibrary();
}
