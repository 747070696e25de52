#pragma once
// Where the DLLs that the program loads while it runs may come from.

// From here on, every DLL that is loaded for the program, by the program or by the
// platform on its behalf (the socket library's helpers, the shell, the theme), comes from
// the system's folder only: never from the program's folder or the current directory.
// Where the platform cannot do that (XP, or Vista and 7 without KB2533623), at least the
// current directory is left out.
void LoadDllsFromTheSystemFolderOnly();
