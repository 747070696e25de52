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
    return ElevationTypeOf(GetCurrentProcess());
}

DWORD ElevationTypeOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return 0;
    DWORD type = 0, size = 0;
    // XP knows no TokenElevationType, and fails the call: it has no token to split.
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size))
        type = 0;
    CloseHandle(token);
    return type;
}

bool SyncAsksForTheRight(DWORD elevationType, DllSearchLimit search)
{
    return elevationType == TokenElevationTypeLimited && search == DLL_SEARCH_SYSTEM_FOLDER_ONLY;
}

AfterAsking AfterAskingForTheRight(bool started, DWORD error)
{
    if (started)
        return ASKED_END;
    switch (error) {
    case ERROR_CANCELLED:
        return ASKED_NOTHING;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
        return ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY;
    default:
        return ASKED_SHOW_ERROR;
    }
}

namespace {

typedef HRESULT(WINAPI * CoInitializeExProc)(LPVOID, DWORD);
typedef void(WINAPI * CoUninitializeProc)();

const DWORD COM_APARTMENT_THREADED = 0x2;  // COINIT_APARTMENTTHREADED
const DWORD COM_DISABLE_OLE1DDE = 0x4;     // COINIT_DISABLE_OLE1DDE

}  // namespace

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
    // every start the time to load it and all it brings. COM too, which ShellExecuteEx
    // may use for the verb, and whose documentation asks for it initialised first. Both
    // from the system's own folder, never from wherever the program was unpacked.
    // They stay loaded: the shell may still have work of the call's running.
    HMODULE shell = LoadSystemDll(L"shell32.dll");
    if (!shell)
        return GetLastError();
    typedef BOOL(WINAPI * ShellExecuteExWProc)(SHELLEXECUTEINFOW*);
    ShellExecuteExWProc execute = FindSystemFunction<ShellExecuteExWProc>(shell, "ShellExecuteExW");
    if (!execute)
        return GetLastError();
    HMODULE com = LoadSystemDll(L"ole32.dll");
    CoInitializeExProc initialize = com ? FindSystemFunction<CoInitializeExProc>(com, "CoInitializeEx") : nullptr;
    CoUninitializeProc uninitialize = com ? FindSystemFunction<CoUninitializeProc>(com, "CoUninitialize") : nullptr;
    // S_FALSE (already initialised on this thread) must be balanced as well; a thread
    // of another model (RPC_E_CHANGED_MODE) is left as it is.
    const bool initialized = initialize && uninitialize &&
                             SUCCEEDED(initialize(nullptr, COM_APARTMENT_THREADED | COM_DISABLE_OLE1DDE));
    DWORD error = 0;
    if (!execute(&info)) {
        error = GetLastError();
        if (!error)
            error = ERROR_GEN_FAILURE;
    }
    if (initialized)
        uninitialize();
    return error;
}
