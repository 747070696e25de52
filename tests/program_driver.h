#pragma once
// Starts the real program and uses its dialog as a person would: the mouse and the
// keyboard through SendInput, the fields through WM_GETTEXT.
#include <windows.h>

#include <memory>
#include <string>

#include "elevation.h"  // ElevationTypeOf, the process's TokenElevationType
#include "wait_for.h"

class WineLog;

// The program under test, which TIQORA_EXE names, as a Windows path. Ends the caller
// with exit code 2 when the variable is not set.
std::string ProgramUnderTest();

// Wine draws the windows' frames in its virtual desktop (TIQORA_WINE_DESKTOP). Without one,
// the frames are the window manager's, and the tests' X server has none: no caption, no
// close box to click.
bool WineDrawsFrames();

// The token a program is started with.
enum class StartToken {
    // An administrator's full one, with the right to set the clock: through the
    // platform's "runas" where this process's token is limited (Wine 10 grants it without
    // a prompt), else as this process's own, which is full already (Wine 8).
    Full,
    // What a double-click gives: this process's own, limited under Wine 10.
    AsUser,
};

// Starts the program, with the arguments after its name; the caller closes the process
// handle. The program inherits this process's environment.
HANDLE StartProgram(const std::string& exePath, StartToken token, const std::string& arguments = "");

// An exit code in decimal and in hex, with what it tells: 0xC0000005 reads as an
// exception's code, 1 (under Wine 10) as a kill from outside.
std::string ExitCodeText(DWORD code);

// Whether the process's token is elevated (TokenElevation).
bool IsElevated(HANDLE process);

class RunningProgram {
public:
    // Starts the program and waits until its dialog is on screen.
    explicit RunningProgram(const std::string& exePath, StartToken token = StartToken::Full,
                            const std::string& arguments = "");
    ~RunningProgram();  // ends it if it still runs
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    HWND Dialog() const { return dialog_; }
    DWORD Pid() const { return pid_; }
    HANDLE Process() const { return process_; }
    // What the control and the title show, in UTF-8.
    std::string Text(int controlId) const;
    std::string Title() const;
    HWND Focus() const;  // the control that has the keyboard focus
    // Whether a menu of the program's is open on screen (the system menu, say).
    bool MenuOpen() const;
    // Waits until the program's thread has dealt with everything it was given before
    // this call and is back in a message loop; false if it is still busy after timeoutMs.
    bool WaitIdle(DWORD timeoutMs) const;

    // Waits for the process to end; false if it still runs after timeoutMs. Its end is
    // then the caller's to judge: the driver reports none that it saw this way.
    bool WaitExit(DWORD timeoutMs, DWORD* exitCode);
    // Why the process ended, for a failure's message: its exit code (ExitCodeText) and
    // the last lines that Wine wrote for it since it started, one a line, each indented;
    // or that it still runs.
    std::string EndReport() const;
    // What the program shows now, for a failure's message, within a few seconds however
    // it fares: whether it runs (else EndReport), whether its dialog answers a message
    // within 2 s, its two fields, its open boxes with their texts, and the last lines
    // that Wine wrote for it.
    std::string StateReport() const;
    // How long the dialog takes to answer a message, up to limitMs.
    DWORD ResponseTimeMs(DWORD limitMs) const;
    // Gives 对时 as its button does, by the command the button sends the dialog (posted,
    // so that the caller goes on at once), without the mouse.
    void PostSync() const;
    // Gives 对时 by the same command, sent, and waits until the program has dealt with it:
    // the reply, and any box it showed, closed (by whatever closes its boxes). False if that
    // takes longer than timeoutMs or the dialog is gone: *error then tells which (1460, a
    // time-out; 1400, no window).
    bool Sync(DWORD timeoutMs, DWORD* error) const;

private:
    // The last lines that Wine wrote for the program and its server's, each on a line of
    // its own, indented; " none" where there are none.
    std::string WineLinesText() const;
    // Where the driver sees the program gone without a WaitExit that asked for its end:
    // tells why on stderr, once.
    void ReportEndUnasked(const char* where) const;

    std::unique_ptr<WineLog> log_;  // from just before the start; null outside wine-run
    mutable bool endReported_ = false;
    bool endWaitedFor_ = false;
    HANDLE process_ = nullptr;
    HWND dialog_ = nullptr;
    DWORD pid_ = 0;
    DWORD thread_ = 0;  // the dialog's
};

// The main dialog of another instance of the program than the one whose dialog is given,
// once it shows; null if none does within timeoutMs.
HWND WaitForAnotherInstance(HWND dialog, DWORD timeoutMs);

// A click on the dialog where no control is and no other window covers it (an error box
// may cover its middle), which brings it to the front; false if it did not come there
// with the focus on one of its controls within timeoutMs.
bool BringToFront(const RunningProgram& program, DWORD timeoutMs);

// Input as a user gives it, to whatever window has the focus or lies under the mouse.
// A click is false when the pointer did not come to the place.
bool ClickAt(POINT screen);
bool Click(HWND window);  // the middle of the window
void MovePointerAside();  // to the top left corner of the screen
void PressKey(WORD vk);
void PressKeyWithAlt(WORD vk);
