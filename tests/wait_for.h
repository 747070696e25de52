#pragma once
// Waiting for something that another thread or process brings about.
#include <windows.h>

// Polls every pollMs until pred() holds; false if it does not within timeoutMs.
template <typename Pred>
bool WaitFor(Pred pred, DWORD timeoutMs, DWORD pollMs = 20)
{
    DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(pollMs);
    }
    return true;
}
