#pragma once
// A function of a system DLL looked up at run time: one that the oldest Windows the
// program runs on lacks, or one of a DLL loaded only when it is needed.
#include <windows.h>

// The function of that name in the module as the type F, or nullptr.
template <typename F>
F FindSystemFunction(HMODULE module, const char* name)
{
    // Through the one function type that the compilers take as a match for any other.
    typedef void (*AnyFunction)();
    return reinterpret_cast<F>(reinterpret_cast<AnyFunction>(GetProcAddress(module, name)));
}
