// A program that starts as Tiqora's programs do (no C runtime, the DLL search limited and
// the stack's canary seeded from the system first of all), prints the canary it got, and,
// asked to, overruns a buffer of its stack.
//   stack_guard_probe            prints the canary in hex
//   stack_guard_probe overrun    prints it, then writes past a buffer's end
#include <windows.h>

#include "dll_search.h"
#include "stack_guard.h"

extern "C" UINT_PTR __stack_chk_guard;

namespace {

// Out of line, so that the compiler cannot see the overrun it is given and refuse it.
__attribute__((noinline)) void Fill(volatile char* at, int count)
{
    for (int i = 0; i < count; ++i)
        at[i] = 'x';
}

// Writes count bytes into a buffer of 8: past its end, over the canary that guards this
// frame, when count is larger.
__attribute__((noinline)) int WriteInto(int count)
{
    volatile char buffer[8];
    Fill(buffer, count);
    return buffer[0];
}

void Print(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, nullptr);
}

bool AskedToOverrun()
{
    const wchar_t* line = GetCommandLineW();
    for (const wchar_t* p = line; *p; ++p)
        if (p[0] == L' ' && lstrcmpW(p + 1, L"overrun") == 0)
            return true;
    return false;
}

}  // namespace

extern "C" __attribute__((noreturn, no_stack_protector)) void ProbeStart()
{
    LoadDllsFromTheSystemFolderOnly();
    SeedStackGuard();
    char line[32];
    wsprintfA(line, "canary=%08lx\n", static_cast<unsigned long>(__stack_chk_guard));
    Print(line);
    // The length of the command line, which the compiler cannot know: 64 bytes and more.
    const int count = AskedToOverrun() ? 56 + lstrlenW(GetCommandLineW()) % 8 : 8;
    WriteInto(count);
    Print("returned\n");
    ExitProcess(0);
}
