// Handle counts and memory of a process, as the fault run samples them.
#include "process_stats.h"

#include <psapi.h>

#include <algorithm>
#include <vector>

namespace {

// SampleProcess joins two sources into one sample: a count made by walking the system-wide handle
// table, which is a raw buffer read through the two structs here, and the working set that
// MemoryOf gets from GetProcessMemoryInfo. SampleSpan folds such samples into first, last and
// peak. ThreadBusyMs and Kib depend on neither.
struct HandleEntry {
    USHORT ownerPid;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};

}  // namespace

DWORD HandleCountOf(DWORD pid)
{
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    static Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    const ULONG SYSTEM_HANDLE_INFORMATION = 16;
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    // The buffer doubles from 1 MiB until the table fits, and each try takes a new snapshot, so a
    // table that grows between two calls only costs another round.
    while (query(SYSTEM_HANDLE_INFORMATION, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) ==
           static_cast<LONG>(0xC0000004))  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(buffer.size() * 2);
    const HandleTable* table = reinterpret_cast<const HandleTable*>(buffer.data());
    DWORD held = 0;
    for (ULONG i = 0; i < table->count; ++i)
        held += table->entries[i].ownerPid == static_cast<USHORT>(pid);
    return held;
}

bool MemoryOf(HANDLE process, ProcessMemory* memory)
{
    // The EX form is what carries PrivateUsage; cb and the size argument tell the call that the
    // larger struct is behind the cast pointer.
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        return false;
    *memory = {counters.WorkingSetSize, counters.PeakWorkingSetSize, counters.PrivateUsage};
    return true;
}

ProcessSample SampleProcess(HANDLE process, DWORD pid)
{
    // MemoryOf leaves this alone when it fails, so such a sample reports a working set of 0.
    ProcessMemory memory = {};
    MemoryOf(process, &memory);
    return {HandleCountOf(pid), memory.workingSet};
}

void SampleSpan::Add(const ProcessSample& sample)
{
    // The first sample also seeds peak, which is dereferenced below.
    if (!first)
        first = peak = sample;
    last = sample;
    // The two peaks are taken apart: {10 handles, 500 bytes} and then {8, 900} give {10, 900}, a
    // pair that no single sample had.
    peak = ProcessSample{std::max(peak->handles, sample.handles), std::max(peak->workingSet, sample.workingSet)};
}

std::string Kib(SIZE_T bytes)
{
    // Rounds down: 2047 bytes read as "1 KiB".
    return std::to_string(bytes / 1024) + " KiB";
}

DWORD ThreadBusyMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    // A FILETIME is two 32-bit halves that count units of 100 ns. 150000 kernel and 50000 user
    // units make 200000, which divided by 10000 is 20 ms.
    const ULONGLONG k = (static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
    const ULONGLONG u = (static_cast<ULONGLONG>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
    return static_cast<DWORD>((k + u) / 10000);
}
