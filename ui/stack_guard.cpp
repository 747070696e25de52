// The canary that GCC's and LLVM's stack protector check, and what a failed check does:
// the program's own, since it links no C runtime (whose canary came from advapi32's
// CryptGenRandom, which loads a crypto provider at every start).
#include "stack_guard.h"

#include <windows.h>

#include "../nettime/system_random.h"

#ifndef STATUS_STACK_BUFFER_OVERRUN
#define STATUS_STACK_BUFFER_OVERRUN ((DWORD)0xC0000409L)
#endif

extern "C" {

// The names and types the compilers' checks use, theirs to reserve.
UINT_PTR __stack_chk_guard;  // NOLINT(bugprone-reserved-identifier)

// A buffer overran its frame: nothing of the process can be trusted any more, its own
// handlers least of all. It ends at once, with the code that Windows' own fail-fast gives.
__attribute__((noreturn)) void __stack_chk_fail()  // NOLINT(bugprone-reserved-identifier)
{
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    // Not reached: a process that ends itself so never returns from the call.
    ExitProcess(STATUS_STACK_BUFFER_OVERRUN);
}

}  // extern "C"

// Not checked itself: it changes the canary while it runs.
__attribute__((no_stack_protector)) void SeedStackGuard()
{
    UINT_PTR seed = 0;
    const SystemRandom random = FindSystemRandom();
    if (!random || !random(&seed, sizeof seed) || seed == 0) {
        LARGE_INTEGER count = {};
        QueryPerformanceCounter(&count);
        seed ^= static_cast<UINT_PTR>(count.LowPart) ^ static_cast<UINT_PTR>(count.HighPart) ^ GetTickCount() ^
                (static_cast<UINT_PTR>(GetCurrentProcessId()) << 16) ^ GetCurrentThreadId();
    }
    __stack_chk_guard = seed;
}
