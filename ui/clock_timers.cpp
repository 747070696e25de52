// The two clock timers of the main dialog.
#include "clock_timers.h"

#include "../nettime/clock_line.h"
#include "../nettime/network_time.h"
#include "../resources/resource.h"

namespace {

void CALLBACK LocalClockTimerProc(HWND dialog, UINT, UINT_PTR, DWORD)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    ShowClockLine(dialog, IDC_LOCAL_TIME, now);
}

void CALLBACK NetClockTimerProc(HWND dialog, UINT, UINT_PTR, DWORD)
{
    FetchNetworkTime(dialog, false);
}

}  // namespace

void StartClockTimers(HWND dialog)
{
    SetTimer(dialog, TIMER_LOCAL_CLOCK, LOCAL_CLOCK_PERIOD_MS, LocalClockTimerProc);
    SetTimer(dialog, TIMER_NET_CLOCK, NET_CLOCK_PERIOD_MS, NetClockTimerProc);
}

void StopClockTimers(HWND dialog)
{
    KillTimer(dialog, TIMER_LOCAL_CLOCK);
    KillTimer(dialog, TIMER_NET_CLOCK);
}
