// The help box: its text and caption.
#include "help_box.h"

#include "../nettime/box_search.h"
#include "tiqora_config.h"

namespace {

// Line feeds alone, and the trailing spaces, are part of the text as it was designed.
const char HELP_TEXT[] =
    "\n\n"
    "  感谢您的使用   \n\n\n"
    "  本软件为您获取最准确的时间   \n\n\n"
    "  时间信息来自于国家授时中心   \n\n\n"
    "  需要您的电脑连接到网络  \n\n\n"
    "  欢迎大家的意见和建议   \n\n\n"
    "  联系邮箱：" CONTACT_MAILBOX "   ";
const char HELP_CAPTION[] = "帮助";

}  // namespace

void ShowHelpBox(HWND dialog)
{
    MessageBoxA(dialog, HELP_TEXT, HELP_CAPTION, MB_OK);
}

void CloseHelpBox(HWND dialog)
{
    // The help box is the one message box that the dialog owns.
    if (HWND box = FindOpenBox(dialog, dialog))
        PostMessageA(box, WM_COMMAND, IDOK, 0);
}
