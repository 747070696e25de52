// The entry point: DLLs from the system's folder only, Common Controls, then the main
// dialog as the program's only loop.
#include <windows.h>
#include <commctrl.h>

#include "../resources/resource.h"
#include "dll_search.h"
#include "elevation.h"
#include "main_dialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // First of all: nothing may be loaded from the program's own folder (Downloads, say)
    // or the current one, where a file of a DLL's name could be anyone's.
    LoadDllsFromTheSystemFolderOnly();
    // Loads Common Controls 6, which the manifest asks for.
    InitCommonControls();
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                    IsSyncCommandLine(GetCommandLineW()));
    return 0;
}
