// Finding a message box of the dialog's thread by its owner.
#include "box_search.h"

namespace {

struct BoxSearch {
    HWND dialog;
    HWND owner;
    HWND box;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM param)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
    char cls[16] = "";
    GetClassNameA(window, cls, sizeof cls);
    // The dialog is of the same class; its boxes are told apart by their owners: the help
    // box belongs to the dialog, the error box to nobody.
    if (window != search->dialog && lstrcmpA(cls, "#32770") == 0 && GetWindow(window, GW_OWNER) == search->owner &&
        IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindOpenBox(HWND dialog, HWND owner)
{
    BoxSearch search = {dialog, owner, nullptr};
    EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), MatchBox, reinterpret_cast<LPARAM>(&search));
    return search.box;
}
