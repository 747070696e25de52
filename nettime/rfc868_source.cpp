// The Time Protocol as the network time's source: the compiled-in address, asked afresh
// at every query.
#include "time_query.h"
#include "time_source.h"

DWORD MinimumRequestIntervalMs()
{
    return 0;
}

void StartTimeSource(HWND) {}

TimeQueryResult QueryTimeSource(HWND)
{
    return QueryTimeServer();
}

void EndTimeSource(HWND) {}
