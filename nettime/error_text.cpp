// Error texts for the error box, built within the buffer the caller gives.
#include "error_text.h"

namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length, in UTF-16 units, of the character at p: a surrogate pair is one.
int CharLength(const wchar_t* p)
{
    return IsHighSurrogate(p[0]) && IsLowSurrogate(p[1]) ? 2 : 1;
}

// Appends src to the used units of text, as far as whole characters fit in size units
// with the terminator. Returns the new length.
int AppendWhole(wchar_t* text, int used, int size, const wchar_t* src)
{
    for (const wchar_t* p = src; *p;) {
        int n = CharLength(p);
        if (used + n >= size)
            break;
        CopyMemory(text + used, p, n * sizeof(wchar_t));
        used += n;
        p += n;
    }
    text[used] = L'\0';
    return used;
}

// Appends the platform's text for the code in the language; false if it has none.
bool AppendSystemText(DWORD code, DWORD language, wchar_t* text, int* used, int size)
{
    wchar_t* message = nullptr;
    // IGNORE_INSERTS: some system texts hold %1-style inserts, and there are no arguments.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, language, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (n == 0 || message == nullptr)
        return false;
    while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n' || message[n - 1] == L' '))
        message[--n] = L'\0';
    if (n > 0)
        *used = AppendWhole(text, *used, size, message);
    LocalFree(message);
    return n > 0;
}

}  // namespace

void FormatErrorText(DWORD code, const wchar_t* secondLine, wchar_t* text, int size)
{
    if (size <= 0)
        return;
    text[0] = L'\0';
    int used = 0;
    if (!AppendSystemText(code, LANG_USER_DEFAULT, text, &used, size) &&
        !AppendSystemText(code, 0, text, &used, size)) {  // 0: any language the system has
        wchar_t number[32];  // the longest is 5 characters of text and 10 digits
        wsprintfW(number, L"错误代码 %lu", code);
        used = AppendWhole(text, used, size, number);
    }
    // The line break goes only with at least one character of the line after it.
    if (secondLine && *secondLine && used + 1 + CharLength(secondLine) < size) {
        used = AppendWhole(text, used, size, L"\n");
        used = AppendWhole(text, used, size, secondLine);
    }
    // A text cut after a line break of its own (the platform's texts have them too) would
    // end in a bare one.
    while (used > 0 && (text[used - 1] == L'\n' || text[used - 1] == L'\r'))
        text[--used] = L'\0';
}
