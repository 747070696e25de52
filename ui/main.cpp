// The entry point: DLLs from the system's folder only and the stack's canary, before
// anything else, then Common Controls and the main dialog as the program's only loop.
#include <windows.h>
#include <commctrl.h>

#include "../nettime/error_box.h"
#include "../nettime/error_text.h"
#include "../resources/resource.h"
#include "dll_search.h"
#include "elevation.h"
#include "main_dialog.h"
#include "stack_guard.h"

namespace {

// The program's exit code: 0 once the dialog has been closed; where the dialog could not
// be made, the platform's code, after a box with its text.
int RunProgram(HINSTANCE instance, DllSearchLimit search)
{
    // Loads Common Controls 6, which the manifest asks for.
    InitCommonControls();
    MainDialogStart start = {IsSyncCommandLine(GetCommandLineW()), search};
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                        reinterpret_cast<LPARAM>(&start)) != -1)
        return 0;
    DWORD error = GetLastError();
    if (error == 0)
        error = ERROR_GEN_FAILURE;
    wchar_t text[ERROR_TEXT_SIZE];
    FormatErrorText(error, nullptr, text, ERROR_TEXT_SIZE);
    MessageBoxW(nullptr, text, nullptr, MB_ICONERROR | MB_OK);
    return static_cast<int>(error);
}

}  // namespace

#ifdef __GNUC__
// GCC's and LLVM's builds link no C runtime: the program uses nothing of it (no C
// library, no static constructors, no thread-local data, nothing at exit), and its start-up
// code was most of the file and a crypto provider's load at every start. The system calls
// this first, with no C++ in its way: nothing is loaded from the program's own folder
// (Downloads, say) or the current one, where a file of a DLL's name could be anyone's, and
// no function that checks the stack's canary has started before it is seeded.
extern "C" __attribute__((noreturn, no_stack_protector)) void TiqoraStart()
{
    const DllSearchLimit search = LoadDllsFromTheSystemFolderOnly();
    SeedStackGuard();
    ExitProcess(static_cast<UINT>(RunProgram(GetModuleHandleW(nullptr), search)));
}
#else
// Visual Studio's runtime seeds its own canary, without loading a DLL, before WinMain.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return RunProgram(instance, LoadDllsFromTheSystemFolderOnly());
}
#endif
