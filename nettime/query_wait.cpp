// The waits of a query, with the dialog's messages dispatched while they last.
#include "query_wait.h"

#include "dialog_flags.h"

namespace {

// The dialog that a message is for, if any: its keys go through the dialog manager, as
// its own loop takes them (Tab, Enter, Alt+F4 in the main dialog; Enter in a box).
HWND DialogOf(HWND window)
{
    if (!window)
        return nullptr;
    HWND root = GetAncestor(window, GA_ROOT);
    wchar_t cls[16] = L"";
    return root && GetClassNameW(root, cls, 16) && lstrcmpW(cls, L"#32770") == 0 ? root : nullptr;
}

// Dispatches the next message of the thread, if there is one: false where it is WM_QUIT,
// which goes back on the queue for the dialog's own loop to end on.
bool DispatchNextMessage()
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        return true;
    if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    }
    HWND dialog = DialogOf(message.hwnd);
    if (dialog && IsDialogMessageW(dialog, &message))
        return true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

}  // namespace

DWORD TimeLeft(DWORD deadline)
{
    const LONG left = static_cast<LONG>(deadline - GetTickCount());
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

void AnswerSentMessages()
{
    MSG sent;
    PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

WaitOutcome WaitPumping(const QueryWait& wait, DWORD ms)
{
    const DWORD left = TimeLeft(wait.deadline);
    const DWORD until = GetTickCount() + (ms < left ? ms : left);
    for (;;) {
        if (wait.dialog && HasFlag(wait.dialog, DIALOG_CLOSED))
            return WAIT_ENDED;
        // One message at a time, the event looked at before each: a queue that never
        // empties (another program posting without end) cannot hold the query past its
        // deadline, nor keep it from its reply.
        switch (MsgWaitForMultipleObjectsEx(1, &wait.wake, TimeLeft(until), QS_ALLINPUT, MWMO_INPUTAVAILABLE)) {
        case WAIT_OBJECT_0:
            return WAIT_WOKEN;
        case WAIT_OBJECT_0 + 1:
            if (!DispatchNextMessage()) {
                // The thread is to end: as after a close, nothing more comes of the query.
                if (wait.dialog)
                    SetFlag(wait.dialog, DIALOG_CLOSED);
                return WAIT_ENDED;
            }
            // The time is up, or a message took the rest of it (a drag of the window runs
            // a loop of the platform's until the button is let go): only the event counts now.
            if (TimeLeft(until) == 0)
                return WaitForSingleObject(wait.wake, 0) == WAIT_OBJECT_0 ? WAIT_WOKEN : WAIT_TIMED_OUT;
            break;
        case WAIT_TIMEOUT:
            return WAIT_TIMED_OUT;
        default:
            // No wait can be made on the event (the platform's failure): the query ends.
            return WAIT_ENDED;
        }
    }
}
