// The entry point: DLLs from the system's folder only, before anything else, then Common
// Controls and the main dialog as the program's only loop.
#include <windows.h>
#include <commctrl.h>

#include "../resources/resource.h"
#include "dll_search.h"
#include "elevation.h"
#include "main_dialog.h"

namespace {

// Nothing may be loaded from the program's own folder (Downloads, say) or the current
// one, where a file of a DLL's name could be anyone's; and loads begin long before
// WinMain. The runtime's constructors run first, the stack protector's seed among them:
// it asks advapi32 for a crypto provider, which the platform loads by its full path, but
// the provider's own imports (bcrypt, crypt32, ...) are looked up by name, with the
// program's folder first. So the limit is set by a constructor of the highest priority,
// which MinGW's runtime runs before its own and before every C++ static initialiser.
// Visual Studio's runtime seeds its canary without loading a DLL; there WinMain sets it.
#ifdef __GNUC__
__attribute__((constructor(101))) void LimitDllSearchBeforeTheRuntime()
{
    LoadDllsFromTheSystemFolderOnly();
}
#endif

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
#ifndef __GNUC__
    LoadDllsFromTheSystemFolderOnly();
#endif
    // Loads Common Controls 6, which the manifest asks for.
    InitCommonControls();
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                    IsSyncCommandLine(GetCommandLineW()));
    return 0;
}
