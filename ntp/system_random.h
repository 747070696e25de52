#pragma once
// Random bytes from the system's own source, RtlGenRandom.
#include <windows.h>

// Fills the buffer with size random bytes. False if the system gave none.
bool FillWithSystemRandom(void* buffer, ULONG size);
