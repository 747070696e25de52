// Asking Windows for the right to set the clock, as the Date and Time panel does.
#include "elevation.h"

#include <shellapi.h>

#include "../nettime/system_function.h"

bool IsSyncCommandLine(const wchar_t* commandLine)
{
    const wchar_t* p = commandLine;
    // The program's name, quoted or not, as Windows itself reads it.
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p)
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    for (const wchar_t* s = SYNC_SWITCH; *s; ++s, ++p)
        if (*p != *s)
            return false;
    while (*p == L' ' || *p == L'\t')
        ++p;
    return *p == L'\0';
}

DWORD ProcessElevationType()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    DWORD type = 0, size = 0;
    // XP knows no TokenElevationType, and fails the call: it has no token to split.
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size))
        type = 0;
    CloseHandle(token);
    return type;
}

bool SyncAsksForTheRight(DWORD elevationType)
{
    return elevationType == TokenElevationTypeLimited;
}

AfterAsking AfterAskingForTheRight(bool started, DWORD error)
{
    if (started)
        return ASKED_END;
    return error == ERROR_CANCELLED ? ASKED_NOTHING : ASKED_SHOW_ERROR;
}

DWORD StartWithTheFullToken(HWND dialog)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0)
        return GetLastError();
    if (n >= MAX_PATH)
        return ERROR_INSUFFICIENT_BUFFER;  // cut short: no path to start
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // NOASYNC: this process ends as soon as the call returns. NO_UI: a failure is told in
    // the program's own error box. NOZONECHECKS: the user has chosen to run this very file
    // already; a downloaded one that was never unblocked would otherwise bring the
    // download warning (or SmartScreen) again before every consent prompt.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOZONECHECKS;
    info.hwnd = dialog;
    info.lpVerb = L"runas";
    info.lpFile = path;
    info.lpParameters = SYNC_SWITCH;
    info.nShow = SW_SHOWNORMAL;
    // The shell is loaded only when the right is asked for: as an import it would cost
    // every start the time to load it and all it brings. From the system's own folder, by
    // its full path, never from wherever the program was unpacked.
    wchar_t shell[MAX_PATH];
    UINT m = GetSystemDirectoryW(shell, MAX_PATH);
    if (m == 0 || m + lstrlenW(L"\\shell32.dll") >= MAX_PATH)
        return m ? ERROR_INSUFFICIENT_BUFFER : GetLastError();
    lstrcatW(shell, L"\\shell32.dll");
    // It stays loaded: the shell may still have work of the call's running.
    HMODULE module = LoadLibraryW(shell);
    if (!module)
        return GetLastError();
    typedef BOOL(WINAPI * ShellExecuteExWProc)(SHELLEXECUTEINFOW*);
    ShellExecuteExWProc execute = FindSystemFunction<ShellExecuteExWProc>(module, "ShellExecuteExW");
    if (!execute)
        return GetLastError();
    if (execute(&info))
        return 0;
    DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}
