#pragma once
// The right to set the clock: where Windows gives an administrator a limited token (UAC),
// 对时 carries the shield and asks for the right by starting the program again with the
// full token, which syncs as soon as it shows.
#include <windows.h>

#include "dll_search.h"

// The command line with which the program starts itself with the full token. It does only
// what 对时 does, once, as soon as the window shows: query the compiled-in server and set
// the clock. It carries no value.
const wchar_t SYNC_SWITCH[] = L"/sync";

// Whether the command line (GetCommandLineW's) is the program's name followed by
// SYNC_SWITCH alone, as the program starts itself with the full token: blanks around it
// are allowed, anything else (another case, another word after it) is not, and such a
// command line is ignored as any other.
bool IsSyncCommandLine(const wchar_t* commandLine);

// The process's token as TokenElevationType gives it (TokenElevationTypeDefault, Full or
// Limited), or 0 where the platform has no such thing (Windows XP) or the token cannot be
// read.
DWORD ElevationTypeOf(HANDLE process);
// This process's.
DWORD ProcessElevationType();

// Whether 对时 must ask for the right first, with the shield on it: only a limited token
// has a full one to ask for. A full token, or one with none to split (XP, UAC off, a
// standard user), sets the clock as it is, and the box tells of a refusal; so does an
// instance that was started with the full token and is still refused (a policy has taken
// the right from administrators): it never asks again. Nor does a system whose DLL search
// still starts in the program's folder (Vista, 7 without KB2533623): started again with
// the full token, the program would run whatever DLL lies beside it with every right of
// an administrator, and the program itself should not lead the user there.
bool SyncAsksForTheRight(DWORD elevationType, DllSearchLimit search);

// What the dialog does once it has asked the platform to start the program with the full
// token (started: ShellExecuteEx's result, error: the last error then).
enum AfterAsking {
    ASKED_END,         // the full instance has started: this one ends
    ASKED_NOTHING,     // the user said no at the consent prompt: their choice, no box
    ASKED_SHOW_ERROR,  // the platform could not start it: the box, with its text
    // The same, where the file or its path was not found, or a network path failed: a
    // program on a network drive of the user's, which the full token may not see. The
    // box also asks for a copy in a folder of this PC's own.
    ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY,
};
AfterAsking AfterAskingForTheRight(bool started, DWORD error);

// Starts this program with the full token and SYNC_SWITCH, the consent prompt owned by
// the dialog, with COM initialised for the call as the shell asks. Returns 0 once it has
// started, else the platform's error code.
DWORD StartWithTheFullToken(HWND dialog);
