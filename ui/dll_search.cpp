// Limiting the DLL search of the process to the system's folder.
#include "dll_search.h"

#include "../nettime/system_function.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800  // Windows 8's, and 7's with KB2533623
#endif

DllSearchLimit LoadDllsFromTheSystemFolderOnly()
{
    // Looked up, not imported: XP's kernel32 has neither this nor SetDllDirectoryW.
    return LimitTheDllSearchWith(FindKernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories"));
}

DllSearchLimit LimitTheDllSearchWith(SetDefaultDllDirectoriesFunction setDefault)
{
    // What counts is that the call worked: where it exists and fails, the program's folder
    // is still searched first, as where it does not exist.
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return DLL_SEARCH_SYSTEM_FOLDER_ONLY;
    LeaveTheCurrentDirectoryOutOfTheDllSearch();
    return DLL_SEARCH_PROGRAM_FOLDER_FIRST;
}

void LeaveTheCurrentDirectoryOutOfTheDllSearch()
{
    typedef BOOL(WINAPI * SetDllDirectoryWProc)(LPCWSTR);
    // An empty string takes the current directory out of the search, and nothing else.
    SetDllDirectoryWProc setDirectory = FindKernelFunction<SetDllDirectoryWProc>("SetDllDirectoryW");
    if (setDirectory)
        setDirectory(L"");
}
