#pragma once
// The text of an error box: the platform's words for an error code.
#include <windows.h>

// Writes the platform's text for the code, without its trailing line break, and then,
// when secondLine is given, a line break and that line. Falls back to the text in any
// language when the user's has none, then to "错误代码 N". The result always ends within
// size bytes; what does not fit is left off a whole character at a time, so that a
// double-byte character of the ANSI code page is never split.
void FormatErrorText(DWORD code, const char* secondLine, char* text, int size);
