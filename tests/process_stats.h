#pragma once
// What a process holds, seen from outside it: handles and memory; and what the calling
// thread has had of the processor.
#include <windows.h>

#include <optional>
#include <string>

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

// What a long run samples of the program under test: its handles and its working set
// (Wine tells another process's working set, but not its private bytes).
struct ProcessSample {
    DWORD handles;
    SIZE_T workingSet;
};
ProcessSample SampleProcess(HANDLE process, DWORD pid);

// The samples of a stretch of a run: the first, the last and the peak of each.
struct SampleSpan {
    std::optional<ProcessSample> first, last, peak;
    void Add(const ProcessSample& sample);
};

// The processor time that the calling thread has had so far, kernel and user, in ms.
DWORD ThreadBusyMs();

// A count of bytes as KiB, for a run's lines.
std::string Kib(SIZE_T bytes);
