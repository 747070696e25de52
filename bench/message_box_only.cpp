// The least a Win32 program can show: one message box. Start-up times are measured
// against it.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    MessageBoxA(nullptr, "Hello", "Start-up", MB_OK);
    return 0;
}
