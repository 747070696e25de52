#pragma once
// The system's own random source, RtlGenRandom: for the stack's canary at start, and for
// each NTP request's cookie.
#include <windows.h>

// RtlGenRandom's type: fills the buffer with size random bytes; FALSE if it gave none.
typedef BOOLEAN(WINAPI* SystemRandom)(PVOID buffer, ULONG size);

// RtlGenRandom as this Windows has it, or nullptr. It looks the function up, loading the
// DLL that holds it from the system's folder: a caller that needs it more than once keeps
// what it gives (a failed load of a DLL costs as much as a whole query).
SystemRandom FindSystemRandom();
