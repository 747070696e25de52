// The main dialog's flags, in its DWLP_USER.
#include "dialog_flags.h"

bool HasFlag(HWND dialog, LONG_PTR flag)
{
    return (GetWindowLongPtrW(dialog, DWLP_USER) & flag) != 0;
}

void SetFlag(HWND dialog, LONG_PTR flag)
{
    SetWindowLongPtrW(dialog, DWLP_USER, GetWindowLongPtrW(dialog, DWLP_USER) | flag);
}

void ClearFlag(HWND dialog, LONG_PTR flag)
{
    SetWindowLongPtrW(dialog, DWLP_USER, GetWindowLongPtrW(dialog, DWLP_USER) & ~flag);
}
