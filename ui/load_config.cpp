// The load configuration that the system's loader reads before the program's first line,
// for GCC's and LLVM's builds (Visual Studio's runtime brings a load configuration of its
// own). It asks one thing: that the DLLs which the import table names be searched for in
// the system's folder alone. The loader loads them, and runs their start-up code, before the
// entry point limits the search for every later load (ui/dll_search.cpp).
#include <windows.h>

#include <stddef.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

// The structure as far as Windows XP's x86 loader knows it: 64 bytes, the size that the PE
// format asks of an x86 image for XP's and older loaders. Later loaders read no further
// than its Size says, so the image has no SEH table (it has no handler: NO_SEH), no Control
// Flow Guard and no security cookie (the canary is the program's own, seeded by the entry
// point: ui/stack_guard.cpp). Every field but Size and DependentLoadFlags is 0, the loader's
// default, as with no load configuration at all.
struct LoadConfigDirectory32 {
    DWORD Size;
    DWORD TimeDateStamp;
    WORD MajorVersion;
    WORD MinorVersion;
    DWORD GlobalFlagsClear;
    DWORD GlobalFlagsSet;
    DWORD CriticalSectionDefaultTimeout;
    DWORD DeCommitFreeBlockThreshold;
    DWORD DeCommitTotalFreeThreshold;
    DWORD LockPrefixTable;
    DWORD MaximumAllocationSize;
    DWORD VirtualMemoryThreshold;
    DWORD ProcessHeapFlags;
    DWORD ProcessAffinityMask;
    WORD CSDVersion;
    // Windows 10 1607 and later: the flags of the loads that resolve the import table.
    WORD DependentLoadFlags;
    DWORD EditList;
    DWORD SecurityCookie;
};
static_assert(sizeof(LoadConfigDirectory32) == 64, "XP's loader takes an x86 load configuration of 64 bytes");
static_assert(offsetof(LoadConfigDirectory32, DependentLoadFlags) == 54,
              "DependentLoadFlags where IMAGE_LOAD_CONFIG_DIRECTORY32 has it");

// The name under which GNU ld and lld look for the structure (with i686's leading underscore
// added by the compiler); lld fills the data directory with it, and for GNU ld, which does
// not, cmake/load_config_directory.py does after the link.
extern "C" const LoadConfigDirectory32 _load_config_used = {  // NOLINT(bugprone-reserved-identifier)
    sizeof(LoadConfigDirectory32), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LOAD_LIBRARY_SEARCH_SYSTEM32, 0, 0};
