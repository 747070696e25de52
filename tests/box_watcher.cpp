// Watches the message boxes of a process from a thread of its own.
#include "box_watcher.h"

#include <map>

#include "utf8_text.h"
#include "wait_for.h"

namespace {

// The static control that holds a message box's text. The main dialog's labels share the
// id, so a box is also told by its OK button.
const int MSGBOX_TEXT_ID = 0xFFFF;

// The visible top-level dialogs of a process (0: of any) that have both controls.
struct Collect {
    DWORD pid;
    int control, alsoControl;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM param)
{
    Collect* collect = reinterpret_cast<Collect*>(param);
    DWORD pid = collect->pid;
    if (!pid)
        GetWindowThreadProcessId(window, &pid);
    if (IsDialogOf(window, pid) && GetDlgItem(window, collect->control) && GetDlgItem(window, collect->alsoControl))
        collect->found.push_back(window);
    return TRUE;
}

std::vector<HWND> CollectDialogs(DWORD pid, int control, int alsoControl)
{
    Collect collect = {pid, control, alsoControl, {}};
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&collect));
    return collect.found;
}


}  // namespace

namespace {

// Dialogs (message boxes among them) and menus have classes of these names.
const char DIALOG_CLASS[] = "#32770";
const char MENU_CLASS[] = "#32768";

bool IsShownWindowOf(HWND window, DWORD pid, const char* windowClass)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char cls[32] = "";
    GetClassNameA(window, cls, sizeof cls);
    return owner == pid && IsWindowVisible(window) && lstrcmpA(cls, windowClass) == 0;
}

struct Find {
    DWORD pid;
    const char* windowClass;
    int withControl;
    HWND found;
};

BOOL CALLBACK FindShownWindow(HWND window, LPARAM param)
{
    Find* find = reinterpret_cast<Find*>(param);
    if (IsShownWindowOf(window, find->pid, find->windowClass) &&
        (!find->withControl || GetDlgItem(window, find->withControl))) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindShownWindowOf(DWORD pid, const char* windowClass, int withControl)
{
    Find find = {pid, windowClass, withControl, nullptr};
    EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

}  // namespace

bool IsDialogOf(HWND window, DWORD pid)
{
    return IsShownWindowOf(window, pid, DIALOG_CLASS);
}

HWND FindDialogOf(DWORD pid, int withControl)
{
    return FindShownWindowOf(pid, DIALOG_CLASS, withControl);
}

std::vector<HWND> DialogsWith(int control)
{
    return CollectDialogs(0, control, control);
}

HWND FindMenuOf(DWORD pid)
{
    return FindShownWindowOf(pid, MENU_CLASS, 0);
}

std::vector<HWND> OpenMessageBoxes(DWORD pid)
{
    return CollectDialogs(pid ? pid : GetCurrentProcessId(), MSGBOX_TEXT_ID, IDOK);
}

BoxWatcher::BoxWatcher(DWORD closeAfterMs, DWORD pid)
    : pid_(pid), thread_(&BoxWatcher::Run, this, closeAfterMs)
{
}

BoxWatcher::~BoxWatcher()
{
    stop_ = true;
    thread_.join();
}

void BoxWatcher::Run(DWORD closeAfterMs)
{
    std::map<HWND, DWORD> firstSeen;
    while (!stop_) {
        std::vector<HWND> boxes = OpenMessageBoxes(pid_);
        open_ = static_cast<int>(boxes.size());
        if (open_ > mostOpen_)
            mostOpen_ = open_.load();
        std::map<HWND, DWORD> still;
        for (HWND box : boxes) {
            auto it = firstSeen.find(box);
            DWORD since = it == firstSeen.end() ? GetTickCount() : it->second;
            if (it == firstSeen.end()) {
                // Read before the lock: the texts come from the box's thread, which may
                // be waiting for the lock in Seen().
                SeenBox seen = {WindowText(box), WindowText(GetDlgItem(box, MSGBOX_TEXT_ID))};
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(seen);
            }
            still[box] = since;
            if (GetTickCount() - since >= closeAfterMs)
                PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        firstSeen.swap(still);
        Sleep(10);
    }
}

std::vector<SeenBox> BoxWatcher::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

bool BoxWatcher::WaitAllClosed(DWORD timeoutMs) const
{
    return WaitFor([this] { return OpenMessageBoxes(pid_).empty(); }, timeoutMs, 10);
}

bool BoxWatcher::WaitSeen(size_t n, DWORD timeoutMs) const
{
    return WaitFor([this, n] { return Seen().size() >= n; }, timeoutMs, 10);
}
