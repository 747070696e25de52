#pragma once
// Where the DLLs that the program loads while it runs may come from.
#include <windows.h>

// What the program could do to the search.
enum DllSearchLimit {
    DLL_SEARCH_SYSTEM_FOLDER_ONLY,     // SetDefaultDllDirectories: Windows 8 on, 7 with KB2533623
    DLL_SEARCH_PROGRAM_FOLDER_FIRST,   // only the current directory could be taken out
};

// From here on, every DLL that is loaded for the program, by the program or by the
// platform on its behalf (the socket library's helpers, the shell, the theme), comes from
// the system's folder only: never from the program's folder or the current directory.
// Where the platform cannot do that (XP, or Vista and 7 without KB2533623, or where the
// call fails), only the current directory is left out: the program's own folder is still
// searched first. Returns which of the two holds now.
DllSearchLimit LoadDllsFromTheSystemFolderOnly();

// SetDefaultDllDirectories' type.
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);

// LoadDllsFromTheSystemFolderOnly with the given SetDefaultDllDirectories, nullptr where
// the system has none: the system's folder only where the call succeeds, else the fallback.
DllSearchLimit LimitTheDllSearchWith(SetDefaultDllDirectoriesFunction setDefault);

// The fallback, where the search cannot be limited to the system's folder: takes the
// current directory out of it (XP SP1 and later).
void LeaveTheCurrentDirectoryOutOfTheDllSearch();
