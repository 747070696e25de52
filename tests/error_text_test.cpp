// The error box's text: the platform's words for a code, an optional second line, the
// fallback to the code's number, and a buffer that is never overrun.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>
#include <vector>

#include "error_text.h"
#include "expected_time.h"
#include "utf8_text.h"

namespace {

const DWORD kCodeWithoutText = 0x2AAAAAAA;  // no system text in any language
const wchar_t kAdvice[] = L"请以管理员身份运行本程序后再对时。";
// A line with a character beyond the Basic Multilingual Plane, 𠀀 (U+20000), two UTF-16
// units, between others.
const wchar_t kLineWithAPair[] = L"时\xD840\xDC00间";

bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether no surrogate stands without its partner.
bool IsWhole(const std::wstring& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsHigh(s[i]) && (i + 1 == s.size() || !IsLow(s[i + 1])))
            return false;
        if (IsLow(s[i]) && (i == 0 || !IsHigh(s[i - 1])))
            return false;
    }
    return true;
}

// The length of the character at s[at], in UTF-16 units.
size_t CharLength(const std::wstring& s, size_t at)
{
    return IsHigh(s[at]) && at + 1 < s.size() && IsLow(s[at + 1]) ? 2 : 1;
}

// Formats into a buffer with room to spare behind size, and checks that it stays.
std::wstring Format(DWORD code, const wchar_t* secondLine, int size)
{
    std::vector<wchar_t> buffer(size + 16, L'x');
    FormatErrorText(code, secondLine, buffer.data(), size);
    for (size_t i = size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], L'x') << "character " << i << " written, beyond the size of " << size;
    if (size == 0)
        return {};
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), size));
}

struct TextCase {
    const char* name;
    DWORD code;
    const wchar_t* secondLine;
    const char* fragment;  // known to be in the platform's text (Wine's, in Chinese)
};

const TextCase kTexts[] = {
    {"Refused", WSAECONNREFUSED, nullptr, "拒绝"},
    {"RefusedClockSetting", ERROR_PRIVILEGE_NOT_HELD, kAdvice, "权"},
    {"NoText", kCodeWithoutText, nullptr, "错误代码 715827882"},
    {"NoTextWithAdvice", kCodeWithoutText, kAdvice, "错误代码 715827882"},
    {"ASecondLineWithASurrogatePair", kCodeWithoutText, kLineWithAPair, "错误代码 715827882"},
    // A cut can fall after any line break, the second line's own among them.
    {"ASecondLineOfTwoLines", kCodeWithoutText, L"甲\n乙", "错误代码 715827882"},
};

TEST(ErrorText, IsThePlatformsTextAndTheSecondLine)
{
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        std::string expected = ErrorText(c.code);
        if (c.secondLine)
            expected += "\n" + Utf8(c.secondLine);
        std::string text = Utf8(Format(c.code, c.secondLine, 512));
        EXPECT_EQ(text, expected);
        EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << "a line break was left in";
    }
}

// Every size from none to more than enough: a prefix of the full text, ended within the
// size, cut only between characters, and as long as whole characters allow.
TEST(ErrorText, IsCutBetweenCharacters)
{
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        const std::wstring full = Format(c.code, c.secondLine, 512);
        ASSERT_TRUE(IsWhole(full));
        for (int size = 0; size <= static_cast<int>(full.size()) + 1; ++size) {
            SCOPED_TRACE("size " + std::to_string(size));
            std::wstring text = Format(c.code, c.secondLine, size);
            ASSERT_LT(text.size(), static_cast<size_t>(size > 0 ? size : 1));
            ASSERT_EQ(full.compare(0, text.size(), text), 0) << Utf8(text);
            ASSERT_TRUE(IsWhole(text)) << "a surrogate pair was split";
            ASSERT_TRUE(text.empty() || (text.back() != L'\n' && text.back() != L'\r')) << "ends in a bare line break";
            if (text.size() < full.size()) {
                // The next character did not fit, or the line break went without its line.
                size_t next = CharLength(full, text.size());
                if (full[text.size()] == L'\n')
                    next += CharLength(full, text.size() + 1);
                EXPECT_GE(text.size() + next, static_cast<size_t>(size)) << "cut shorter than it had to be";
            }
        }
    }
}

}  // namespace
