// Random bytes from the system's own source: RtlGenRandom (advapi32's SystemFunction036),
// looked up at run time from the DLL that holds it on this Windows.
#include "system_random.h"

#include "../nettime/system_function.h"

namespace {

typedef BOOLEAN(WINAPI * RtlGenRandomProc)(PVOID, ULONG);

// Windows 7 and later keep the function in cryptbase.dll, and advapi32 only forwards to it.
// cryptbase is no known DLL: as an import, or through the forwarder, the loader would look
// for it by name, and on a system whose DLL search still starts in the program's folder it
// would take one from there.
RtlGenRandomProc FromCryptbase()
{
    HMODULE module = LoadSystemDll(L"cryptbase.dll");
    return module ? FindSystemFunction<RtlGenRandomProc>(module, "SystemFunction036") : nullptr;
}

// XP and Vista, which have no cryptbase.dll: advapi32's own, which the program imports for
// other functions and so is loaded already.
RtlGenRandomProc FromAdvapi32()
{
    HMODULE module = GetModuleHandleW(L"advapi32.dll");
    return module ? FindSystemFunction<RtlGenRandomProc>(module, "SystemFunction036") : nullptr;
}

}  // namespace

bool FillWithSystemRandom(void* buffer, ULONG size)
{
    RtlGenRandomProc generate = FromCryptbase();
    if (!generate)
        generate = FromAdvapi32();
    return generate && generate(buffer, size);
}
