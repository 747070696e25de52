#include "error_text.h"

namespace {

bool SystemText(DWORD code, DWORD language, char* text, int size)
{
    char* message = nullptr;
    // IGNORE_INSERTS: some system texts hold %1-style inserts, and there are no arguments.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, language, reinterpret_cast<char*>(&message), 0, nullptr);
    if (n == 0 || message == nullptr)
        return false;
    while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n' || message[n - 1] == ' '))
        message[--n] = '\0';
    lstrcpynA(text, message, size);
    LocalFree(message);
    return n > 0;
}

}  // namespace

void FormatErrorText(DWORD code, char* text, int size)
{
    if (SystemText(code, LANG_USER_DEFAULT, text, size))
        return;
    if (SystemText(code, 0, text, size))  // 0: any language the system has
        return;
    wsprintfA(text, "错误代码 %lu", code);
}
