// The error box's machine: one box at a time, replaced, raised or closed as outcomes come.
#include "error_box.h"

#include "box_search.h"
#include "dialog_flags.h"

namespace {

// The box of the moment, in the frame of the call whose loop shows it; the dialog holds it
// in a property for as long as that call runs, so one of the dialog's error boxes is open
// just while the property is there.
struct OpenBox {
    wchar_t text[ERROR_TEXT_SIZE];  // what the box shows, or is about to show
    BoxReason reason;
    bool going;     // told to close: its loop ends once the call that told it returns
    bool showNext;  // then the text is shown again, in its place
};

const wchar_t OPEN_BOX_PROP[] = L"Tiqora.ErrorBox";

OpenBox* OpenBoxOf(HWND dialog)
{
    return static_cast<OpenBox*>(GetPropW(dialog, OPEN_BOX_PROP));
}

// The box window: the one dialog of the thread that has no owner, shown or still being
// made (its loop dispatches what is queued before it first shows).
HWND ErrorBoxWindow(HWND dialog)
{
    return FindOwnedBox(dialog, nullptr);
}

// The open box, above every window and with the keyboard. The foreground alone is not
// enough: where the windows are X's own (Wine without a desktop), it leaves the box
// under the dialog, and Enter would close a box the user cannot see.
void RaiseBox(HWND box)
{
    SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(box);
}

void MarkShown(HWND dialog, BoxReason reason)
{
    if (reason == BOX_QUERY_FAILED)
        SetFlag(dialog, OUTAGE_REPORTED);
}

// The open box goes; its loop ends when the caller returns to it.
void Dismiss(HWND dialog, OpenBox* open)
{
    if (open->going)
        return;
    open->going = true;
    if (HWND box = ErrorBoxWindow(dialog))
        SendMessageW(box, WM_COMMAND, IDOK, 0);
}

}  // namespace

void ShowErrorBox(HWND dialog, const wchar_t* text, BoxReason reason, bool answerUser)
{
    if (HasFlag(dialog, DIALOG_CLOSED))
        return;
    if (OpenBox* open = OpenBoxOf(dialog)) {
        // Never two boxes; but a command must not go unanswered. The refresh leaves the
        // open box where it is: every ten seconds it would take the focus from whatever
        // the user is doing.
        if (!answerUser)
            return;
        const bool same = lstrcmpW(open->text, text) == 0;
        // It may lie under the dialog since the user clicked it.
        HWND box = ErrorBoxWindow(dialog);
        if (same && !open->going && box && IsWindowVisible(box)) {
            RaiseBox(box);
            return;
        }
        // Another outcome; or the same once more after the box was told to go, or was
        // closed by the user while this command's query waited in its loop (the loop ends
        // once the query's caller returns to it), or has not shown yet (its loop ran the
        // command first): the loop that shows the box shows this text in its place. No
        // second box, and the stack stays as deep as it is.
        lstrcpynW(open->text, text, ERROR_TEXT_SIZE);
        open->reason = reason;
        open->showNext = true;
        MarkShown(dialog, reason);
        Dismiss(dialog, open);
        return;
    }
    OpenBox frame = {};
    lstrcpynW(frame.text, text, ERROR_TEXT_SIZE);
    frame.reason = reason;
    SetPropW(dialog, OPEN_BOX_PROP, &frame);
    MarkShown(dialog, reason);
    do {
        frame.going = false;
        frame.showNext = false;
        // No owner: the dialog stays usable, and its clocks keep running, while the box is up.
        MessageBoxW(nullptr, frame.text, nullptr, MB_ICONERROR | MB_OK);
    } while (frame.showNext && !HasFlag(dialog, DIALOG_CLOSED));
    RemovePropW(dialog, OPEN_BOX_PROP);
}

void SettleErrorBox(HWND dialog, int reasons)
{
    OpenBox* open = OpenBoxOf(dialog);
    if (!open || !(open->reason & reasons))
        return;
    // What was to take its place is settled too.
    open->showNext = false;
    Dismiss(dialog, open);
}

void CloseErrorBox(HWND dialog)
{
    if (OpenBox* open = OpenBoxOf(dialog)) {
        open->showNext = false;
        open->going = true;
    }
    // Posted: the caller may be the box's own loop, deep in a command.
    if (HWND box = ErrorBoxWindow(dialog))
        PostMessageW(box, WM_COMMAND, IDOK, 0);
}
