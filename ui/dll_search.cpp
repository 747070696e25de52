// Limiting the DLL search of the process to the system's folder.
#include "dll_search.h"

#include <windows.h>

#include "../nettime/system_function.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800  // Windows 8's, and 7's with KB2533623
#endif

namespace {

// Looked up, not imported: XP's kernel32 has neither this nor SetDllDirectoryW.
typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);

}  // namespace

void LoadDllsFromTheSystemFolderOnly()
{
    SetDefaultDllDirectoriesProc setDefault =
        FindKernelFunction<SetDefaultDllDirectoriesProc>("SetDefaultDllDirectories");
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    LeaveTheCurrentDirectoryOutOfTheDllSearch();
}

DllSearchLimit DllSearchLimitOfThisSystem()
{
    return FindKernelFunction<SetDefaultDllDirectoriesProc>("SetDefaultDllDirectories")
               ? DLL_SEARCH_SYSTEM_FOLDER_ONLY
               : DLL_SEARCH_PROGRAM_FOLDER_FIRST;
}

void LeaveTheCurrentDirectoryOutOfTheDllSearch()
{
    typedef BOOL(WINAPI * SetDllDirectoryWProc)(LPCWSTR);
    // An empty string takes the current directory out of the search, and nothing else.
    SetDllDirectoryWProc setDirectory = FindKernelFunction<SetDllDirectoryWProc>("SetDllDirectoryW");
    if (setDirectory)
        setDirectory(L"");
}
