// Every text of the main dialog has a glyph in the font the dialog gets: a font without
// Chinese would draw each character as the same bar, and nothing else would tell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock_line.h"
#include "plain_dialog.h"
#include "resource.h"
#include "utf8_text.h"

namespace {

std::wstring TextOf(HWND window)
{
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, &text[0], static_cast<int>(text.size())));
    return text;
}

// The characters of the text that the font has no glyph for.
std::wstring Missing(HDC dc, const std::wstring& text)
{
    std::vector<WORD> glyphs(text.size());
    DWORD n = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                               GGI_MARK_NONEXISTING_GLYPHS);
    EXPECT_EQ(n, text.size()) << "GetGlyphIndicesW failed";
    std::wstring missing;
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (glyphs[i] == 0xFFFF)
            missing += text[i];
    return missing;
}

TEST(DialogFont, HasAGlyphForEveryCharacterOfTheDialog)
{
    HWND dialog = CreatePlainMainDialog();
    ASSERT_NE(dialog, nullptr);

    // What the template says, and the clock line both time fields show at run time.
    std::vector<std::wstring> texts;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(TextOf(child));
    SYSTEMTIME t = {2026, 12, 1, 21, 12, 34, 56, 0};
    wchar_t line[CLOCK_LINE_SIZE] = L"";
    FormatClockLine(t, line);
    texts.push_back(line);

    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << "the dialog has no font of its own";
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dc, LF_FACESIZE, face);
    for (const std::wstring& text : texts) {
        ASSERT_FALSE(text.empty());
        std::wstring missing = Missing(dc, text);
        EXPECT_TRUE(missing.empty()) << "the dialog's font, " << Utf8(face) << ", has no glyph for \"" << Utf8(missing)
                                     << "\" of \"" << Utf8(text) << "\"";
    }
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    DestroyWindow(dialog);
}

}  // namespace
