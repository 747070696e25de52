#pragma once
// Where the DLLs that the program loads while it runs may come from.

// From here on, every DLL that is loaded for the program, by the program or by the
// platform on its behalf (the socket library's helpers, the shell, the theme), comes from
// the system's folder only: never from the program's folder or the current directory.
// Where the platform cannot do that (XP, or Vista and 7 without KB2533623), only the
// current directory is left out: the program's own folder is still searched first.
void LoadDllsFromTheSystemFolderOnly();

// What this system can do to the search.
enum DllSearchLimit {
    DLL_SEARCH_SYSTEM_FOLDER_ONLY,     // SetDefaultDllDirectories: Windows 8 on, 7 with KB2533623
    DLL_SEARCH_PROGRAM_FOLDER_FIRST,   // only the current directory can be taken out
};
DllSearchLimit DllSearchLimitOfThisSystem();

// The fallback of LoadDllsFromTheSystemFolderOnly, where the search cannot be limited to
// the system's folder: takes the current directory out of it (XP SP1 and later).
void LeaveTheCurrentDirectoryOutOfTheDllSearch();
