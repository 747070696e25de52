#pragma once
// The program's main dialog template, made in the test's own process with a procedure
// that does nothing: the network time operation and the layout work on it as on the
// program's dialog, with nothing of the program's own procedure in the way.
#include <windows.h>

// The dialog, from the test program's own resources (IDD_MAIN), or null.
HWND CreatePlainMainDialog();

// The template once more, with a procedure that runs the network time operation as the
// program's dialog does: 对时 (IDC_SYNC) syncs, and a close ends the network time, so
// that what another thread sends the dialog reaches it; or null.
HWND CreateMainDialogThatSyncs();

// The template once more, with a procedure that answers 对时 as the program's dialog does
// where another instance is to sync in its place (a limited token): where the network
// time lets that instance ask now, it counts one restart in *restarts instead of starting
// it; a close ends the network time. Or null.
HWND CreateMainDialogThatSyncsElsewhere(int* restarts);

// One of these dialogs for the length of a test: whatever the outcome, its network time
// ends and it goes, its source with it, before the next test, and what was posted to it
// meanwhile is taken from the queue.
class ScopedDialog {
public:
    explicit ScopedDialog(HWND dialog) : dialog_(dialog) {}
    ~ScopedDialog();
    ScopedDialog(const ScopedDialog&) = delete;
    ScopedDialog& operator=(const ScopedDialog&) = delete;

private:
    HWND dialog_;
};
