// Where the program's later DLLs come from: after its first call, a DLL that lies in the
// program's folder or the current directory is no longer found by its name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dll_search.h"
#include "utf8_text.h"
#include "wine_log.h"

namespace {

std::string Env(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

// Copies the planted DLL into the folder under the name; false if it could not.
bool Plant(const std::wstring& planted, const std::wstring& folder, const std::wstring& name)
{
    return CopyFileW(planted.c_str(), (folder + L"\\" + name).c_str(), FALSE) != FALSE;
}

// Whether a DLL of that name is found, by its name alone, and loaded.
bool FoundByName(const std::wstring& name)
{
    HMODULE module = LoadLibraryW(name.c_str());
    if (module)
        FreeLibrary(module);
    return module != nullptr;
}

// What the program does first of all, here in this process: a DLL that lies in the
// program's folder or the current directory, under a name that no system DLL has, is
// found by its name before, and not after.
TEST(DllSearch, TheProgramsFolderAndTheCurrentDirectoryAreLeftOut)
{
    const std::wstring planted = Utf16(WindowsPath(Env("TIQORA_PLANTED_DLL")));
    ASSERT_FALSE(Env("TIQORA_PLANTED_DLL").empty()) << "TIQORA_PLANTED_DLL names the planted DLL";
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring programFolder(exe, wcsrchr(exe, L'\\'));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring current = std::wstring(temp) + L"tiqora-current-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr));
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));

    struct Place {
        std::wstring folder;
        std::wstring name;
    };
    const Place places[] = {{programFolder, L"tiqora-planted-beside"}, {current, L"tiqora-planted-current"}};
    const wchar_t* const times[] = {L"-before.dll", L"-after.dll"};
    for (const Place& place : places)
        for (const wchar_t* time : times)
            ASSERT_TRUE(Plant(planted, place.folder, place.name + time)) << Utf8(place.folder);
    for (const Place& place : places)
        EXPECT_TRUE(FoundByName(place.name + times[0])) << Utf8(place.name) << ": not found by its name at all";
    LoadDllsFromTheSystemFolderOnly();
    for (const Place& place : places)
        EXPECT_FALSE(FoundByName(place.name + times[1])) << Utf8(place.name) << ": still found by its name";

    SetCurrentDirectoryW(before);
    for (const Place& place : places)
        for (const wchar_t* time : times)
            for (const wchar_t* mark : {L"", L".loaded"})
                DeleteFileW((place.folder + L"\\" + place.name + time + mark).c_str());
    RemoveDirectoryW(current.c_str());
}

}  // namespace
