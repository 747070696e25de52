// Shows the program for its picture, as tools/run does on a machine without a display:
// starts it, waits until both time fields show clock lines, brings its window to the
// front, saves the screen as a BMP, prints what the fields show, and closes the program
// as its user would. Ends with the program's exit code, or 1 when the network time never
// showed.
//   show_window PICTURE.bmp        with TIQORA_EXE naming the program
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clock_line.h"
#include "program_driver.h"
#include "resource.h"

namespace {

const DWORD kFieldsWaitMs = 60000;  // the first refresh comes ten seconds after the start
const DWORD kEventWaitMs = 15000;

// Whether the field shows a clock line, such as 2009年09月01日   星期2   10:46:46: the
// shape of one, digits where it has digits and its other characters as they are.
bool ShowsClockLine(HWND dialog, int id)
{
    wchar_t shape[CLOCK_LINE_SIZE];
    FormatClockLine({2000, 1, 0, 1, 0, 0, 0, 0}, shape);
    wchar_t text[CLOCK_LINE_SIZE] = L"";
    GetDlgItemTextW(dialog, id, text, CLOCK_LINE_SIZE);
    if (lstrlenW(text) != lstrlenW(shape))
        return false;
    for (int i = 0; shape[i]; ++i)
        if (shape[i] >= L'0' && shape[i] <= L'9' ? text[i] < L'0' || text[i] > L'9' : text[i] != shape[i])
            return false;
    return true;
}

// Whether the caption shows the colour of an active window's, beside its close box.
bool CaptionDrawnActive(HWND dialog)
{
    RECT r;
    GetWindowRect(dialog, &r);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, r.right - 2 * GetSystemMetrics(SM_CXSIZE) - 4,
                          r.top + GetSystemMetrics(SM_CYFIXEDFRAME) + 2);
    ReleaseDC(nullptr, screen);
    return c == GetSysColor(COLOR_ACTIVECAPTION) || c == GetSysColor(COLOR_GRADIENTACTIVECAPTION);
}

// The whole screen (the Wine desktop), as a 24-bit BMP file.
bool SaveScreen(const char* path)
{
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const int stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> pixels(static_cast<size_t>(stride) * h);
    bool got = GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == h;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!got)
        return false;

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool written = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1 &&
                   fwrite(pixels.data(), pixels.size(), 1, f) == 1;
    return fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: TIQORA_EXE=PROGRAM show_window PICTURE.bmp\n");
        return 2;
    }
    // As a user starts it, with a double-click.
    RunningProgram program(ProgramUnderTest(), StartToken::AsUser);
    HWND dialog = program.Dialog();
    if (!dialog) {
        fprintf(stderr, "show_window: the program's window did not show\n");
        return 1;
    }
    const bool both = WaitFor([&] { return ShowsClockLine(dialog, IDC_LOCAL_TIME) && ShowsClockLine(dialog, IDC_NET_TIME); },
                              kFieldsWaitMs);
    int result = 0;
    if (both) {
        // As the user sees it: in front and active. Wine draws the caption of a window that
        // became active before it was in the foreground as inactive, until it is activated
        // again: a click on the desktop first, then one on the window.
        ClickAt({2, 2});
        WaitFor([&] { return GetForegroundWindow() != dialog; }, kEventWaitMs);
        if (!BringToFront(program, kEventWaitMs) || !WaitFor([&] { return CaptionDrawnActive(dialog); }, kEventWaitMs))
            fprintf(stderr, "show_window: the window did not come to the front\n");
        if (!SaveScreen(argv[1])) {
            fprintf(stderr, "show_window: cannot save the picture as %s\n", argv[1]);
            result = 1;
        }
    }
    // The terminal's text is UTF-8.
    printf("local time:   %s\n", program.Text(IDC_LOCAL_TIME).c_str());
    printf("network time: %s\n", program.Text(IDC_NET_TIME).c_str());
    fflush(stdout);
    if (!both) {
        fprintf(stderr, "show_window: the network time did not show within %lu s: is the time server running?\n",
                kFieldsWaitMs / 1000);
        result = 1;
    }
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    DWORD code = 1;
    if (!program.WaitExit(kEventWaitMs, &code)) {
        fprintf(stderr, "show_window: the program did not end when closed\n");
        return 1;
    }
    return result ? result : static_cast<int>(code);
}
