// The Time Protocol as the network time's source: the compiled-in address, asked afresh
// at every query, for the refresh and for 对时 alike.
#include "../nettime/time_source.h"
#include "time_query.h"

void StartTimeSource(HWND) {}

TimeQueryResult TimeForRefresh(HWND)
{
    return QueryTimeServer();
}

TimeQueryResult TimeForSync(HWND)
{
    return QueryTimeServer();
}

void EndTimeSource(HWND) {}
