#pragma once
// The main dialog's clock timers: the local time every second, the network time every ten.
#include <windows.h>

// The dialog's two window timers, each with a procedure of its own.
const UINT_PTR TIMER_LOCAL_CLOCK = 1;
const UINT_PTR TIMER_NET_CLOCK = 2;
const UINT LOCAL_CLOCK_PERIOD_MS = 1000;
const UINT NET_CLOCK_PERIOD_MS = 10000;

void StartClockTimers(HWND dialog);
void StopClockTimers(HWND dialog);

// Shows the local time now and sets the local clock's next tick for the next turn of the
// second: after the machine's clock has changed, the tick set before is off the second.
void ShowLocalClockNow(HWND dialog);
