// The mark of a query under way on the dialog, and the commands deferred until it ends.
#include "query_under_way.h"

#include "../resources/resource.h"
#include "dialog_flags.h"

namespace {

// The commands that wait for a query, each with the flag that records it.
struct DeferredCommand {
    int id;
    LONG_PTR flag;
};
const DeferredCommand DEFERRED_COMMANDS[] = {
    {IDC_SYNC, SYNC_DEFERRED},
    {IDC_HELP_BTN, HELP_DEFERRED},
};

}  // namespace

void BeginQueryUnderWay(HWND dialog)
{
    SetFlag(dialog, QUERY_UNDER_WAY);
}

void EndQueryUnderWay(HWND dialog)
{
    ClearFlag(dialog, QUERY_UNDER_WAY);
    for (const DeferredCommand& command : DEFERRED_COMMANDS) {
        if (!HasFlag(dialog, command.flag))
            continue;
        ClearFlag(dialog, command.flag);
        // As its button sends it: whatever loop runs next (the dialog's, a box's) gives it.
        if (!HasFlag(dialog, DIALOG_CLOSED))
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(command.id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, command.id)));
    }
}

bool DeferWhileQueryWaits(HWND dialog, int commandId)
{
    if (!HasFlag(dialog, QUERY_UNDER_WAY))
        return false;
    for (const DeferredCommand& command : DEFERRED_COMMANDS)
        if (command.id == commandId)
            SetFlag(dialog, command.flag);
    return true;
}
