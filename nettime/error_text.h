#pragma once
#include <windows.h>

// The platform's text for an error code, without its trailing line break. Falls back to
// the text in any language when the user's has none, then to the code's number.
void FormatErrorText(DWORD code, char* text, int size);
