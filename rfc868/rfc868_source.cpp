// The Time Protocol as the network time's source: the compiled-in address, asked afresh
// at every query, for the refresh and for 对时 alike.
#include "../nettime/dialog_flags.h"
#include "../nettime/socket_round.h"
#include "../nettime/time_source.h"
#include "time_query.h"

namespace {

// On the dialog between queries: the event that every query's waits wake on, made once.
const wchar_t WAKE_PROP[] = L"Tiqora.QueryWake";
// On the dialog while the source holds the socket library: each query's start and end of
// it are then a count's, where its own would cost a third of a query (Wine sets its socket
// layer up and down each time).
const wchar_t LIBRARY_PROP[] = L"Tiqora.SocketLibrary";

// Keeps the event on the dialog for the next query; closes it where the dialog has closed
// or cannot keep it.
void KeepWake(HWND dialog, HANDLE wake)
{
    if (HasFlag(dialog, DIALOG_CLOSED) || !SetPropW(dialog, WAKE_PROP, wake))
        CloseHandle(wake);
}

TimeQueryResult Query(HWND dialog)
{
    // The query holds the event while it waits: a close that its wait dispatches leaves it
    // be, and it is kept again, or closed, once the query has ended. None kept (the start
    // could not make one): this query makes one.
    HANDLE wake = static_cast<HANDLE>(RemovePropW(dialog, WAKE_PROP));
    if (!wake)
        wake = MakeWakeEvent();
    if (!wake)
        return {QUERY_SOCKET_ERROR, 0, GetLastError()};
    const TimeQueryResult result = QueryTimeServer(dialog, wake);
    KeepWake(dialog, wake);
    return result;
}

}  // namespace

void StartTimeSource(HWND dialog)
{
    if (HANDLE wake = MakeWakeEvent())
        KeepWake(dialog, wake);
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
    // A query under way holds the event, and closes it as it ends.
    if (HANDLE wake = static_cast<HANDLE>(RemovePropW(dialog, WAKE_PROP)))
        CloseHandle(wake);
    if (RemovePropW(dialog, LIBRARY_PROP))
        EndSocketLibrary();
}
