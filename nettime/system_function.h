#pragma once
// A function of a system DLL looked up at run time: one that the oldest Windows the
// program runs on lacks, or one of a DLL loaded only when it is needed.
#include <windows.h>

// The function of that name in the module as the type F, or nullptr.
template <typename F>
F FindSystemFunction(HMODULE module, const char* name)
{
    // Through the one function type that the compilers take as a match for any other.
    typedef void (*AnyFunction)();
    return reinterpret_cast<F>(reinterpret_cast<AnyFunction>(GetProcAddress(module, name)));
}

// A function of kernel32 as the type F, or nullptr: one that XP's lacks, and whose import
// would keep XP from starting the program. kernel32 is loaded in every process, so
// nothing is searched for.
template <typename F>
F FindKernelFunction(const char* name)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? FindSystemFunction<F>(kernel, name) : nullptr;
}

// The DLL of that file name ("shell32.dll") loaded from the system's own folder, by its
// full path: never one from wherever the program was unpacked, whatever the DLL search of
// this Windows. nullptr, with the last error set, where there is none. It stays loaded.
inline HMODULE LoadSystemDll(const wchar_t* fileName)
{
    wchar_t path[MAX_PATH];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0)
        return nullptr;
    if (n + 1 + lstrlenW(fileName) >= MAX_PATH) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    lstrcatW(path, L"\\");
    lstrcatW(path, fileName);
    return LoadLibraryW(path);
}
