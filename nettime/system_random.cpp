// Finding RtlGenRandom (advapi32's SystemFunction036) at run time, in the DLL that holds it
// on this Windows.
#include "system_random.h"

#include "system_function.h"

namespace {

// Windows 7 and later keep the function in cryptbase.dll, and advapi32 only forwards to it.
// cryptbase is no known DLL: as an import, or through the forwarder, the loader would look
// for it by name, and on a system whose DLL search still starts in the program's folder it
// would take one from there. So it is loaded by its full path, never by its name.
SystemRandom FromCryptbase()
{
    HMODULE module = LoadSystemDll(L"cryptbase.dll");
    return module ? FindSystemFunction<SystemRandom>(module, "SystemFunction036") : nullptr;
}

// XP and Vista, which have no cryptbase.dll: advapi32's own, which the program imports for
// other functions and so is loaded already.
SystemRandom FromAdvapi32()
{
    HMODULE module = GetModuleHandleW(L"advapi32.dll");
    return module ? FindSystemFunction<SystemRandom>(module, "SystemFunction036") : nullptr;
}

}  // namespace

SystemRandom FindSystemRandom()
{
    if (SystemRandom random = FromCryptbase())
        return random;
    return FromAdvapi32();
}
