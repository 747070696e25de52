// Error texts for the error box, built within the buffer the caller gives.
#include "error_text.h"

namespace {

// Appends src to the used bytes of text, as far as whole characters fit in size bytes
// with the terminator. Returns the new length.
int AppendWhole(char* text, int used, int size, const char* src)
{
    for (const char* p = src; *p;) {
        // CharNextA steps over a double-byte character of the ANSI code page as one.
        const char* next = CharNextA(p);
        int n = static_cast<int>(next - p);
        if (used + n >= size)
            break;
        CopyMemory(text + used, p, n);
        used += n;
        p = next;
    }
    text[used] = '\0';
    return used;
}

// Appends the platform's text for the code in the language; false if it has none.
bool AppendSystemText(DWORD code, DWORD language, char* text, int* used, int size)
{
    char* message = nullptr;
    // IGNORE_INSERTS: some system texts hold %1-style inserts, and there are no arguments.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, language, reinterpret_cast<char*>(&message), 0, nullptr);
    if (n == 0 || message == nullptr)
        return false;
    // No trail byte of a double-byte character is below 0x40, so these are whole characters.
    while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n' || message[n - 1] == ' '))
        message[--n] = '\0';
    if (n > 0)
        *used = AppendWhole(text, *used, size, message);
    LocalFree(message);
    return n > 0;
}

}  // namespace

void FormatErrorText(DWORD code, const char* secondLine, char* text, int size)
{
    if (size <= 0)
        return;
    text[0] = '\0';
    int used = 0;
    if (!AppendSystemText(code, LANG_USER_DEFAULT, text, &used, size) &&
        !AppendSystemText(code, 0, text, &used, size)) {  // 0: any language the system has
        char number[32];  // the longest is 8 bytes of text, a space and 10 digits
        wsprintfA(number, "错误代码 %lu", code);
        used = AppendWhole(text, used, size, number);
    }
    // The line break goes only with at least one character of the line after it.
    if (secondLine && *secondLine && used + 1 + (CharNextA(secondLine) - secondLine) < size) {
        used = AppendWhole(text, used, size, "\n");
        AppendWhole(text, used, size, secondLine);
    }
}
