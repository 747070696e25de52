// The real main dialog, made in this process with the program's own procedure: the shield
// on 对时, and room for the clock line in whatever font the dialog gets.
//   TIQORA_FONT_CASE=fixed-pitch   the prefix's System font is fixed-pitch (GNU Unifont):
//                                  the template's fields are too narrow, and must grow
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "clock_fields.h"
#include "main_dialog.h"
#include "plain_dialog.h"
#include "program_driver.h"
#include "resource.h"
#include "utf8_text.h"

#ifndef BCM_SETSHIELD
#define BCM_SETSHIELD (BCM_FIRST + 0x000C)
#endif

namespace {

// The template's controls, in its order, which is the order of the dialog's children:
// id and x, y, width, height in dialog units.
struct TemplateControl {
    int id;
    RECT units;
};
const TemplateControl kTemplate[] = {
    {IDC_SYNC, {23, 59, 50, 14}},  {-1, {10, 12, 41, 12}},           {-1, {11, 35, 38, 13}},
    {IDC_LOCAL_TIME, {53, 35, 120, 14}}, {IDC_NET_TIME, {53, 12, 119, 15}}, {IDC_HELP_BTN, {106, 59, 50, 14}},
};
const SIZE kTemplateSize = {178, 85};

bool FixedPitchCase()
{
    const char* c = getenv("TIQORA_FONT_CASE");
    return c && std::string(c) == "fixed-pitch";
}

// The program's dialog, as WinMain makes it but modeless and hidden, so that the test can
// look at it and end it. Its timers never fire: nothing here dispatches them.
class MainDialog {
public:
    MainDialog()
    {
        MainDialogStart start = {false, DLL_SEARCH_SYSTEM_FOLDER_ONLY};
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                                     reinterpret_cast<LPARAM>(&start));
    }
    ~MainDialog() { DestroyWindow(dialog_); }
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;
    HWND Get() const { return dialog_; }

private:
    HWND dialog_ = nullptr;
};

RECT ChildRect(HWND dialog, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// In pixels, as the dialog manager places a control: its position and its size each
// mapped from dialog units (MapDialogRect maps each number alone).
RECT Mapped(HWND dialog, const RECT& units)
{
    RECT r = units;
    MapDialogRect(dialog, &r);
    return {r.left, r.top, r.left + r.right, r.top + r.bottom};
}

std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Clock lines in their widest forms, written out here: every digit the same, each digit
// in turn.
std::vector<std::wstring> WidestLines()
{
    std::vector<std::wstring> lines;
    for (int d = 0; d <= 9; ++d) {
        wchar_t line[64];
        swprintf(line, 64, L"%d%d%d%d年%d%d月%d%d日   星期%d   %d%d:%d%d:%d%d", d, d, d, d, d, d, d, d, d, d, d, d, d,
                 d, d);
        lines.push_back(line);
    }
    return lines;
}

// The height the field's own font needs for the text in the field's width, as the static
// control draws it (word breaks), and that of one line.
void Measure(HWND field, const std::wstring& text, int* height, int* lineHeight)
{
    RECT client;
    GetClientRect(field, &client);
    HDC dc = GetDC(field);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(field, WM_GETFONT, 0, 0)));
    RECT r = {0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    *height = r.bottom;
    RECT one = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), -1, &one, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    *lineHeight = one.bottom;
    SelectObject(dc, old);
    ReleaseDC(field, dc);
}

// Each field holds every widest clock line on one line, in its own font and width.
void ExpectLinesWhole(HWND dialog)
{
    for (int id : {IDC_NET_TIME, IDC_LOCAL_TIME}) {
        HWND field = GetDlgItem(dialog, id);
        RECT client;
        GetClientRect(field, &client);
        for (const std::wstring& line : WidestLines()) {
            int height = 0, lineHeight = 0;
            Measure(field, line, &height, &lineHeight);
            EXPECT_EQ(height, lineHeight) << "field " << id << " breaks " << Utf8(line);
            EXPECT_LE(lineHeight, client.bottom) << "field " << id << " cuts off " << Utf8(line);
        }
    }
}

// Every control inside the client area, none over another, the buttons centred under
// the fields as in the template.
void ExpectControlsInsideAndApart(HWND dialog)
{
    RECT client;
    GetClientRect(dialog, &client);
    std::vector<RECT> rects;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r = ChildRect(dialog, child), inside;
        IntersectRect(&inside, &r, &client);
        EXPECT_TRUE(EqualRect(&inside, &r)) << "control " << GetDlgCtrlID(child) << " at " << Describe(r)
                                             << " lies outside the client area " << Describe(client);
        for (const RECT& other : rects) {
            RECT both;
            EXPECT_FALSE(IntersectRect(&both, &r, &other))
                << "control " << GetDlgCtrlID(child) << " at " << Describe(r) << " overlaps " << Describe(other);
        }
        rects.push_back(r);
    }
    EXPECT_EQ(rects.size(), std::size(kTemplate));
    RECT sync = ChildRect(dialog, GetDlgItem(dialog, IDC_SYNC));
    RECT help = ChildRect(dialog, GetDlgItem(dialog, IDC_HELP_BTN));
    RECT templateSync = Mapped(dialog, kTemplate[0].units), templateHelp = Mapped(dialog, kTemplate[5].units);
    RECT templateClient = Mapped(dialog, {0, 0, kTemplateSize.cx, kTemplateSize.cy});
    EXPECT_NEAR((sync.left + help.right) - client.right, (templateSync.left + templateHelp.right) - templateClient.right,
                2);
}

TEST(DialogLayout, EachClockLineIsWholeOnOneLine)
{
    MainDialog dialog;
    ASSERT_NE(dialog.Get(), nullptr);
    ExpectLinesWhole(dialog.Get());
}

TEST(DialogLayout, EveryControlLiesInsideTheDialogAndApart)
{
    MainDialog dialog;
    ASSERT_NE(dialog.Get(), nullptr);
    ExpectControlsInsideAndApart(dialog.Get());
    // Centred on the screen, where the template puts it (DS_CENTER).
    RECT frame, work;
    GetWindowRect(dialog.Get(), &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 2);
}

// A font taller than the fields as well as wider: the fields grow down, and the rows
// below them with them. Here the fields are given a large font of their own.
TEST(DialogLayout, ATallFontGetsRoomToo)
{
    HWND dialog = CreatePlainMainDialog();
    ASSERT_NE(dialog, nullptr);
    RECT field;
    GetClientRect(GetDlgItem(dialog, IDC_NET_TIME), &field);
    HFONT large = CreateFontW(-2 * field.bottom, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"System");
    ASSERT_NE(large, nullptr);
    for (int id : {IDC_NET_TIME, IDC_LOCAL_TIME})
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(large), FALSE);
    RECT before;
    GetClientRect(dialog, &before);
    FitClockFields(dialog);
    RECT after;
    GetClientRect(dialog, &after);
    EXPECT_GT(after.bottom, before.bottom) << "the dialog did not grow down";
    ExpectLinesWhole(dialog);
    ExpectControlsInsideAndApart(dialog);
    DestroyWindow(dialog);
    DeleteObject(large);
}

// Where the template's own rectangles hold the line, nothing moves; where they do not
// (the fixed-pitch case), the case is real: the test would prove nothing otherwise.
TEST(DialogLayout, MovesNothingWhereTheLineFits)
{
    MainDialog dialog;
    ASSERT_NE(dialog.Get(), nullptr);
    HWND net = GetDlgItem(dialog.Get(), IDC_NET_TIME);
    HDC dc = GetDC(net);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(net, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    int widest = 0;
    for (const std::wstring& line : WidestLines()) {
        SIZE size;
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        widest = size.cx > widest ? size.cx : widest;
    }
    SelectObject(dc, old);
    ReleaseDC(net, dc);
    const RECT templateNet = Mapped(dialog.Get(), kTemplate[4].units);
    const bool fits = widest <= templateNet.right - templateNet.left;
    // TMPF_FIXED_PITCH set means a variable pitch, as the platform names it.
    const bool fixedPitch = (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
    if (FixedPitchCase()) {
        ASSERT_TRUE(fixedPitch) << "the dialog's font is not fixed-pitch here";
        ASSERT_FALSE(fits) << "the line fits the template's field: this case shows nothing";
        RECT r = ChildRect(dialog.Get(), net);
        EXPECT_GE(r.right - r.left, widest);
        return;
    }
    ASSERT_TRUE(fits) << "the widest line, " << widest << " px, does not fit the template's field of "
                      << templateNet.right - templateNet.left << " px";
    size_t i = 0;
    for (HWND child = GetWindow(dialog.Get(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++i) {
        ASSERT_LT(i, std::size(kTemplate));
        EXPECT_EQ(GetDlgCtrlID(child), kTemplate[i].id == -1 ? 0xFFFF : kTemplate[i].id);
        RECT r = ChildRect(dialog.Get(), child), want = Mapped(dialog.Get(), kTemplate[i].units);
        EXPECT_TRUE(EqualRect(&r, &want)) << "control " << i << " is at " << Describe(r) << ", not " << Describe(want);
    }
    RECT client, want = Mapped(dialog.Get(), {0, 0, kTemplateSize.cx, kTemplateSize.cy});
    GetClientRect(dialog.Get(), &client);
    EXPECT_TRUE(EqualRect(&client, &want)) << Describe(client) << ", not " << Describe(want);
}

// 对时 carries the shield where pressing it will ask for the right, the limited token of
// an administrator under UAC (Wine 10's), and not where the token is full (Wine 8's).
bool shieldSent = false;

LRESULT CALLBACK WatchShield(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == BCM_SETSHIELD && GetDlgCtrlID(call->hwnd) == IDC_SYNC && call->lParam)
        shieldSent = true;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(SyncButton, CarriesTheShieldJustWhereTheTokenIsLimited)
{
    const DWORD type = ElevationTypeOf(GetCurrentProcess());
    shieldSent = false;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchShield, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    {
        MainDialog dialog;
        ASSERT_NE(dialog.Get(), nullptr);
    }
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(shieldSent, type == TokenElevationTypeLimited) << "TokenElevationType " << type;
}

}  // namespace
