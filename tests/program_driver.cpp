// Drives the real program as a user does, and reads what its window shows.
#include "program_driver.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "box_watcher.h"
#include "resource.h"
#include "utf8_text.h"
#include "wine_log.h"

// Starts a program, finds its main dialog by the sync button and then works on it from outside, by
// window messages and by simulated input. RunningProgram holds the process handle, the dialog, its
// thread and, where one is kept, Wine's log; its destructor ends a process that still runs. Its
// waits report an unexpected end on stderr once, with the exit code and Wine's last lines. The
// free functions at the end send input to the screen and not to a given window, so a test first
// calls BringToFront to have keys and clicks reach the dialog.
std::string ProgramUnderTest()
{
    const char* exe = getenv("TIQORA_EXE");
    if (!exe || !*exe) {
        fprintf(stderr, "TIQORA_EXE names the program under test\n");
        exit(2);
    }
    return WindowsPath(exe);
}

bool WineDrawsFrames()
{
    const char* desktop = getenv("TIQORA_WINE_DESKTOP");
    return desktop && *desktop;
}

namespace {

// The static control that holds a message box's text.
const int BOX_TEXT_ID = 0xFFFF;

void Send(INPUT* inputs, UINT n)
{
    SendInput(n, inputs, sizeof(INPUT));
    Sleep(60);  // at a hand's pace; what the input does, the caller waits for
}

INPUT Key(WORD vk, bool up)
{
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

}  // namespace

// A token that cannot be opened or queried counts as not elevated.
bool IsElevated(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

HANDLE StartProgram(const std::string& exePath, StartToken token, const std::string& arguments)
{
    // Only a limited token needs the detour; with any other, Full and AsUser both take the plain
    // CreateProcess path below.
    if (token == StartToken::Full && ElevationTypeOf(GetCurrentProcess()) == TokenElevationTypeLimited) {
        // The platform's way to the full token, which Wine grants without a prompt.
        std::wstring path = Utf16(exePath);
        std::wstring parameters = Utf16(arguments);
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof info;
        // NOCLOSEPROCESS makes the call hand back the process handle, NOASYNC keeps it from
        // returning before the launch is done, and NO_UI keeps an error box of the shell's from
        // stopping an unattended run.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"runas";
        info.lpFile = path.c_str();
        info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
        info.nShow = SW_SHOWNORMAL;
        // The call can succeed without giving a process handle, and the caller needs one, so that
        // counts as a failure too.
        if (!ShellExecuteExW(&info) || !info.hProcess) {
            fprintf(stderr, "cannot start %s with the full token: %lu\n", exePath.c_str(), GetLastError());
            abort();
        }
        return info.hProcess;
    }
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The quotes keep a path with spaces together as the program's first argument. CreateProcess
    // takes a writable buffer for the command line, hence the local string.
    std::string command = "\"" + exePath + "\"";
    if (!arguments.empty())
        command += " " + arguments;
    if (!CreateProcessA(exePath.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        fprintf(stderr, "cannot start %s: %lu\n", exePath.c_str(), GetLastError());
        abort();
    }
    // Only the process handle goes to the caller; the thread's would otherwise leak with each
    // start.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The last test looks at the top four bits alone: 0xC0000005 masked with 0xF0000000 gives
// 0xC0000000, so it reads as an exception's code. A code that fits no case is given as a bare
// number.
std::string ExitCodeText(DWORD code)
{
    char text[160];
    const char* means = "";
    if (code == 0)
        means = ", a clean end; under Wine 8 a kill from outside reads so too";
    else if (code == 1)
        means = ", what Wine 10 gives a process killed from outside (a signal)";
    else if (code == STILL_ACTIVE)
        means = ", STILL_ACTIVE";
    else if ((code & 0xF0000000u) == 0xC0000000u)
        means = ", an exception's code";
    snprintf(text, sizeof text, "exit code %lu (0x%08lX%s)", code, code, means);
    return text;
}

RunningProgram::RunningProgram(const std::string& exePath, StartToken token, const std::string& arguments)
{
    // The last run may have left the pointer on this window's close box.
    MovePointerAside();
    // Made before the start, so that what Wine writes while the program loads is in it.
    if (WineLog::Kept())
        log_ = std::make_unique<WineLog>();
    process_ = StartProgram(exePath, token, arguments);
    pid_ = GetProcessId(process_);
    // The main dialog is the one with the sync button. A new prefix takes a while.
    if (!WaitFor([&] { return (dialog_ = FindDialogOf(pid_, IDC_SYNC)) != nullptr ||
                              WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, 60000) || !dialog_) {
        // Reached when the process ended early or 60 s passed. The constructor still completes,
        // with a null dialog_, which is why a test checks Dialog() first; the report below prints
        // only if the process has ended.
        fprintf(stderr, "the program's dialog did not show\n");
        ReportEndUnasked("before its dialog showed");
    }
    thread_ = GetWindowThreadProcessId(dialog_, nullptr);
}

RunningProgram::~RunningProgram()
{
    // A process still running here is the usual case and no failure: it is killed, with up to 5 s
    // for it to be gone before the next test. One that ended earlier is reported, unless WaitExit
    // saw it end.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    } else if (!endWaitedFor_) {
        ReportEndUnasked("while the test ran");
    }
    CloseHandle(process_);
}

std::string RunningProgram::EndReport() const
{
    DWORD code = 0;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_, &code))
        return "the program still runs";
    char id[64];
    // The id is given in both forms because Wine's lines carry it in hex: process 300 is 012c
    // there.
    snprintf(id, sizeof id, "process %lu, %04lx in Wine's lines", pid_, pid_);
    return ExitCodeText(code) + "; the last lines Wine wrote for it (" + id + "):" + WineLinesText();
}

std::string RunningProgram::WineLinesText() const
{
    std::vector<std::string> lines;
    // Without a log the list stays empty and the text is " none". The server's lines follow the
    // program's own, of which at most 12 are asked for.
    if (log_) {
        lines = log_->LastLinesOf(pid_, 12);
        for (const std::string& line : log_->ServerLines())
            lines.push_back(line);
    }
    if (lines.empty())
        return " none";
    std::string text;
    for (const std::string& line : lines)
        text += "\n    " + line;
    return text;
}

std::string RunningProgram::StateReport() const
{
    // Asked first, since an ended process has no dialog left to question.
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
        return "the program has ended: " + EndReport();
    std::string report = "the program runs; its dialog ";
    DWORD_PTR result;
    const DWORD sent = GetTickCount();
    // WM_NULL does nothing in the dialog, so the reply shows only that its thread takes messages.
    // The bound keeps a hung program from hanging the report.
    if (SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result))
        report += "answers a message (in " + std::to_string(GetTickCount() - sent) + " ms)";
    else
        report += "does not answer a message within 2 s (error " + std::to_string(GetLastError()) + ")";
    report += "; the local field shows \"" + Text(IDC_LOCAL_TIME) + "\", the network field \"" +
              Text(IDC_NET_TIME) + "\"";
    const std::vector<HWND> boxes = OpenMessageBoxes(pid_);
    report += "; " + std::to_string(boxes.size()) + " box(es) on screen";
    for (HWND box : boxes)
        report += ", \"" + WindowText(GetDlgItem(box, BOX_TEXT_ID)) + "\"";
    if (log_)
        report += "; the last lines Wine wrote for it:" + WineLinesText();
    return report;
}

void RunningProgram::ReportEndUnasked(const char* where) const
{
    // Does nothing while the process runs, so a caller whose wait merely timed out can call it
    // without checking. The flag is mutable so that the const waits can set it.
    if (endReported_ || WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
        return;
    endReported_ = true;
    fprintf(stderr, "the program ended unasked %s: %s\n", where, EndReport().c_str());
}

std::string RunningProgram::Text(int controlId) const
{
    return WindowText(GetDlgItem(dialog_, controlId));
}

std::string RunningProgram::Title() const
{
    return WindowText(dialog_);
}

HWND RunningProgram::Focus() const
{
    // GetFocus would tell only of the calling thread, so the dialog's thread is asked by its id.
    // The zeroed struct makes the result null if the call fails.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(thread_, &info);
    return info.hwndFocus;
}

bool RunningProgram::WaitExit(DWORD timeoutMs, DWORD* exitCode)
{
    // A timeout of 0 only asks whether the process has ended. *exitCode is left as it was while it
    // runs, and the flag set below keeps the destructor from reporting this end.
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(process_, exitCode);
    endWaitedFor_ = true;
    return true;
}

bool RunningProgram::MenuOpen() const
{
    return FindMenuOf(pid_) != nullptr;
}

bool RunningProgram::WaitIdle(DWORD timeoutMs) const
{
    // A sent message is handled only once the thread asks its queue for messages again.
    DWORD_PTR result;
    if (SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result))
        return true;
    // Prints only if the process is gone; a dialog that is just busy gives false without a line.
    ReportEndUnasked("while the test waited for it to answer");
    return false;
}

void RunningProgram::PostSync() const
{
    // The message has the form a real click gives it: the control id and BN_CLICKED in wParam, the
    // button's handle in lParam.
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDC_SYNC, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog_, IDC_SYNC)));
}

bool RunningProgram::Sync(DWORD timeoutMs, DWORD* error) const
{
    // The command's handler runs the query and the box's own loop: the send returns once
    // both have.
    DWORD_PTR result;
    if (SendMessageTimeoutW(dialog_, WM_COMMAND, MAKEWPARAM(IDC_SYNC, BN_CLICKED),
                            reinterpret_cast<LPARAM>(GetDlgItem(dialog_, IDC_SYNC)), SMTO_NORMAL, timeoutMs, &result))
        return true;
    *error = GetLastError();
    // Comes after the error is saved, because the calls made for the report may overwrite the
    // thread's last error.
    ReportEndUnasked("while the test waited for it to answer 对时");
    return false;
}

DWORD RunningProgram::ResponseTimeMs(DWORD limitMs) const
{
    // With no answer, the result is about limitMs, so a test compares it with a lower bound. The
    // unsigned difference stays right when the tick count wraps.
    DWORD start = GetTickCount();
    WaitIdle(limitMs);
    return GetTickCount() - start;
}

HWND WaitForAnotherInstance(HWND dialog, DWORD timeoutMs)
{
    HWND other = nullptr;
    WaitFor([&] {
        // Looks at the dialogs of every process, not of one pid, since the new instance's id is
        // not known. With several others open, the last one listed is returned.
        for (HWND d : DialogsWith(IDC_SYNC))
            if (d != dialog)
                other = d;
        return other != nullptr;
    }, timeoutMs);
    return other;
}

bool ClickAt(POINT p)
{
    INPUT in[3] = {};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        // Absolute positions run from 0 to 65535 across the screen.
        i.mi.dx = MulDiv(p.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
        // The added 1 makes up for rounding. On a screen 720 high, y = 1 gives 91, which scales
        // back to just under 1 and would be cut to 0; 92 scales back to just over 1.
        i.mi.dy = MulDiv(p.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
        i.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    // The press and the release carry the position too: Wine may still move its pointer
    // back to where X last saw it, and a press without one lands there.
    in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    // One event at a time, as a hand gives them.
    Send(&in[0], 1);
    // The press waits until the pointer has arrived, give or take a pixel of rounding, because a
    // press made elsewhere would land on another window.
    bool there = WaitFor([&] {
        POINT at;
        return GetCursorPos(&at) && abs(at.x - p.x) <= 1 && abs(at.y - p.y) <= 1;
    }, 10000);
    if (!there) {
        fprintf(stderr, "the pointer did not come to %ld, %ld\n", p.x, p.y);
        return false;
    }
    Send(&in[1], 1);
    Send(&in[2], 1);
    return true;
}

namespace {

// A point of the dialog's client area where a click reaches the dialog itself.
bool FreePointOf(HWND dialog, POINT* point)
{
    RECT client;
    GetClientRect(dialog, &client);
    // Maps the rectangle's two corners in one call, from client to screen coordinates, which
    // WindowFromPoint and ClickAt both use.
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // Scans upwards from the bottom edge in steps of 4 pixels, 6 in from the sides, and takes the
    // first point that fits.
    for (int y = client.bottom - 6; y > client.top; y -= 4)
        for (int x = client.left + 6; x < client.right; x += 4) {
            POINT p = {x, y};
            // Gives the topmost window at the point, so places covered by a box or by another
            // program drop out. A static label of the dialog is accepted below, since a plain one
            // lets the click through to its parent.
            HWND hit = WindowFromPoint(p);
            char cls[16] = "";
            GetClassNameA(hit, cls, sizeof cls);
            if (hit == dialog || (GetParent(hit) == dialog && lstrcmpiA(cls, "Static") == 0)) {
                *point = p;
                return true;
            }
        }
    return false;
}

}  // namespace

bool BringToFront(const RunningProgram& program, DWORD timeoutMs)
{
    HWND dialog = program.Dialog();
    POINT free;
    if (!FreePointOf(dialog, &free)) {
        fprintf(stderr, "no part of the dialog is free to click\n");
        return false;
    }
    // The wait starts only if the click was made. Being in the foreground is not enough: keys sent
    // next need a control that already has the focus.
    return ClickAt(free) &&
           WaitFor([&] { return GetForegroundWindow() == dialog && program.Focus() != nullptr; }, timeoutMs);
}

void MovePointerAside()
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    // With ABSOLUTE set, the zeroed dx and dy mean the screen's origin; without it they would mean
    // no movement.
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    Send(&in, 1);
}

bool Click(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    // The click goes to whatever is on top at that point, so a covered window does not get it.
    return ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void PressKey(WORD vk)
{
    INPUT down = Key(vk, false), up = Key(vk, true);
    // Press and release go separately, so the key stays down for at least 140 ms: the pause in
    // Send and the one below.
    Send(&down, 1);
    Sleep(80);  // a key is held for a moment
    Send(&up, 1);
}

void PressKeyWithAlt(WORD vk)
{
    // Alt goes down first and up last, so that the key is pressed and released while it is held.
    // One SendInput call carries all four events, so no other input can come between them.
    INPUT in[4] = {Key(VK_MENU, false), Key(vk, false), Key(vk, true), Key(VK_MENU, true)};
    Send(in, 4);
}
