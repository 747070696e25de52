// The error box's text: the platform's words for a code, an optional second line, the
// fallback to the code's number, and a buffer that is never overrun.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>
#include <vector>

#include "error_text.h"
#include "expected_time.h"

namespace {

const DWORD kCodeWithoutText = 0x2AAAAAAA;  // no system text in any language
const char kAdvice[] = "请以管理员身份运行本程序后再对时。";

// Whether the bytes are whole characters of code page 936: a double-byte character cut
// in two leaves a lead byte that converts to nothing.
bool IsWholeGbk(const std::string& s)
{
    if (s.empty())
        return true;
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n == 0)
        return false;
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(936, 0, s.data(), static_cast<int>(s.size()), &wide[0], n);
    char back[1024];
    int m = WideCharToMultiByte(936, 0, wide.data(), n, back, sizeof back, nullptr, nullptr);
    return std::string(back, m) == s;
}

// The length of the character at s[at] in code page 936.
size_t CharLength(const std::string& s, size_t at)
{
    return IsDBCSLeadByteEx(936, static_cast<BYTE>(s[at])) ? 2 : 1;
}

// Formats into a buffer with bytes to spare behind size, and checks that they stay.
std::string Format(DWORD code, const char* secondLine, int size)
{
    std::vector<char> buffer(size + 16, 'x');
    FormatErrorText(code, secondLine, buffer.data(), size);
    for (size_t i = size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 'x') << "byte " << i << " written, beyond the size of " << size;
    if (size == 0)
        return {};
    return std::string(buffer.data(), strnlen(buffer.data(), size));
}

struct TextCase {
    const char* name;
    DWORD code;
    const char* secondLine;
    const char* fragment;  // known to be in the platform's text (Wine's, in Chinese)
};

const TextCase kTexts[] = {
    {"Refused", WSAECONNREFUSED, nullptr, "拒绝"},
    {"RefusedClockSetting", ERROR_PRIVILEGE_NOT_HELD, kAdvice, "权"},
    {"NoText", kCodeWithoutText, nullptr, "错误代码 715827882"},
    {"NoTextWithAdvice", kCodeWithoutText, kAdvice, "错误代码 715827882"},
};

TEST(ErrorText, IsThePlatformsTextAndTheSecondLine)
{
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        std::string expected = ErrorText(c.code);
        if (c.secondLine)
            expected += std::string("\n") + c.secondLine;
        std::string text = Format(c.code, c.secondLine, 512);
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
        const std::string full = Format(c.code, c.secondLine, 512);
        ASSERT_TRUE(IsWholeGbk(full));
        for (int size = 0; size <= static_cast<int>(full.size()) + 1; ++size) {
            SCOPED_TRACE("size " + std::to_string(size));
            std::string text = Format(c.code, c.secondLine, size);
            ASSERT_LT(text.size(), static_cast<size_t>(size > 0 ? size : 1));
            ASSERT_EQ(full.compare(0, text.size(), text), 0) << text;
            ASSERT_TRUE(IsWholeGbk(text)) << "a double-byte character was split";
            if (text.size() < full.size()) {
                // The next character did not fit, or the line break went without its line.
                size_t next = CharLength(full, text.size());
                if (full[text.size()] == '\n')
                    next += CharLength(full, text.size() + 1);
                EXPECT_GE(text.size() + next, static_cast<size_t>(size)) << "cut shorter than it had to be";
            }
        }
    }
}

}  // namespace
