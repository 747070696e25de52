// The two clock timers of the main dialog.
#include "clock_timers.h"

#include "../nettime/clock_line.h"
#include "../nettime/network_time.h"
#include "../resources/resource.h"

namespace {

// Each tick shows the second it falls in and sets the next for the turn of the next
// second: a fixed period drifts across the second, so the field would show each second up
// to a period late, and, with the period rounded to the system's tick, skip or repeat one.
void CALLBACK LocalClockTimerProc(HWND dialog, UINT, UINT_PTR, DWORD)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    ShowClockLine(dialog, IDC_LOCAL_TIME, now);
    SetTimer(dialog, TIMER_LOCAL_CLOCK, LOCAL_CLOCK_PERIOD_MS - now.wMilliseconds, LocalClockTimerProc);
}

void CALLBACK NetClockTimerProc(HWND dialog, UINT, UINT_PTR, DWORD)
{
    RefreshNetworkTime(dialog);
}

}  // namespace

void StartClockTimers(HWND dialog)
{
    // The first tick comes a whole period after the dialog opens; from then on each tick
    // comes at the turn of a second.
    SetTimer(dialog, TIMER_LOCAL_CLOCK, LOCAL_CLOCK_PERIOD_MS, LocalClockTimerProc);
    SetTimer(dialog, TIMER_NET_CLOCK, NET_CLOCK_PERIOD_MS, NetClockTimerProc);
}

void StopClockTimers(HWND dialog)
{
    KillTimer(dialog, TIMER_LOCAL_CLOCK);
    KillTimer(dialog, TIMER_NET_CLOCK);
}

void ShowLocalClockNow(HWND dialog)
{
    LocalClockTimerProc(dialog, WM_TIMER, TIMER_LOCAL_CLOCK, GetTickCount());
}
