// A program that is loaded as the real one is and does nothing: the same DLLs imported, the
// same manifest (Common Controls 6) and the same runtime (its stack canary seeded from the
// system's random source). What it loads is what Wine and the runtime load before the
// first line of any such program, which no line of the program can change.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <cstring>

namespace {

// Holds a buffer, so that the runtime's canary is seeded as in the real program.
int Touch(const char* text)
{
    char copy[64];
    strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    return static_cast<int>(strlen(copy));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // Never so (the probe is started without arguments): these calls only put their
    // DLLs in the import table, and the compiler cannot tell that they never run.
    if (Touch(commandLine) == 1 && commandLine[0] == '\x01') {
        InitCommonControls();
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 0), &wsa);
        GetStockObject(SYSTEM_FONT);
        MessageBoxW(nullptr, L"", L"", MB_OK);
        HANDLE token;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    }
    return 0;
}
