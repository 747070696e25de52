// Limiting the DLL search of the process to the system's folder.
#include "dll_search.h"

#include <windows.h>

#include "../nettime/system_function.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800  // Windows 8's, and 7's with KB2533623
#endif

void LoadDllsFromTheSystemFolderOnly()
{
    // Looked up, not imported: XP's kernel32 has neither function, and would not start
    // a program that imports them. kernel32 is always loaded, so nothing is searched for.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return;
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryWProc)(LPCWSTR);
    SetDefaultDllDirectoriesProc setDefault =
        FindSystemFunction<SetDefaultDllDirectoriesProc>(kernel, "SetDefaultDllDirectories");
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // XP SP1 and later: an empty string takes the current directory out of the search.
    SetDllDirectoryWProc setDirectory = FindSystemFunction<SetDllDirectoryWProc>(kernel, "SetDllDirectoryW");
    if (setDirectory)
        setDirectory(L"");
}
