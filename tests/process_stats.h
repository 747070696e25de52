#pragma once
// What a process holds, seen from outside it: handles and memory.
#include <windows.h>

// The handles that process pid holds, from the system-wide handle table (Wine answers
// GetProcessHandleCount with 0).
DWORD HandleCountOf(DWORD pid);

struct ProcessMemory {
    SIZE_T workingSet;
    SIZE_T peakWorkingSet;
    SIZE_T privateBytes;
};
// False if the platform cannot tell; the outputs are then untouched.
bool MemoryOf(HANDLE process, ProcessMemory* memory);
