// Where the program's later DLLs come from: after its first call, a DLL that lies in the
// program's folder or the current directory is no longer found by its name; after the
// fallback, only the current directory's is not.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dll_search.h"
#include "system_random.h"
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

// Plants DLLs in the program's folder and the current directory, under names that no
// system DLL has, limits the search as the program does, and sees which are still found by
// their names. Each was found by its name before.
// currentSeenHere: whether Wine shows what becomes of the current directory's DLL.
void CheckTheSearchAfter(void (*limit)(), bool besideStillFound, bool currentSeenHere)
{
    const std::wstring planted = Utf16(WindowsPath(Env("TIQORA_PLANTED_DLL")));
    ASSERT_FALSE(Env("TIQORA_PLANTED_DLL").empty()) << "TIQORA_PLANTED_DLL names the planted DLL";
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring programFolder(exe, wcsrchr(exe, L'\\'));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring current = std::wstring(temp) + L"tiqora-current-" + std::to_wstring(GetCurrentProcessId());
    // Wine may give a process the id of an earlier one, whose folder a failure left.
    ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));

    struct Place {
        std::wstring folder;
        std::wstring name;
        bool stillFound;
        bool seenHere;
    };
    // Names of this process's own: the program's folder is shared with other runs.
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const Place places[] = {{programFolder, L"tiqora-planted-beside-" + pid, besideStillFound, true},
                            {current, L"tiqora-planted-current-" + pid, false, currentSeenHere}};
    const wchar_t* const times[] = {L"-before.dll", L"-after.dll"};
    for (const Place& place : places)
        for (const wchar_t* time : times)
            ASSERT_TRUE(Plant(planted, place.folder, place.name + time)) << Utf8(place.folder);
    for (const Place& place : places)
        EXPECT_TRUE(FoundByName(place.name + times[0])) << Utf8(place.name) << ": not found by its name at all";
    limit();
    for (const Place& place : places) {
        if (place.seenHere) {
            EXPECT_EQ(FoundByName(place.name + times[1]), place.stillFound) << Utf8(place.name);
        }
    }

    SetCurrentDirectoryW(before);
    for (const Place& place : places)
        for (const wchar_t* time : times)
            for (const wchar_t* mark : {L"", L".loaded"})
                DeleteFileW((place.folder + L"\\" + place.name + time + mark).c_str());
    RemoveDirectoryW(current.c_str());
}

// What the program does first of all, here in this process: neither is found after.
TEST(DllSearch, TheProgramsFolderAndTheCurrentDirectoryAreLeftOut)
{
    CheckTheSearchAfter([] { EXPECT_EQ(LoadDllsFromTheSystemFolderOnly(), DLL_SEARCH_SYSTEM_FOLDER_ONLY); }, false,
                        true);
}

// Where the system cannot limit the search to its own folder (Vista, 7 without
// KB2533623), only the current directory is left out: the program's folder still comes
// first. Wine always can, so the fallback is called as the program would call it there.
// A process of its own: once limited, the search cannot be widened again. Wine takes
// SetDllDirectoryW's empty string for no directory at all and keeps the current one in the
// search, so only Windows shows that row.
TEST(DllSearchFallback, OnlyTheCurrentDirectoryIsLeftOut)
{
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    CheckTheSearchAfter(LeaveTheCurrentDirectoryOutOfTheDllSearch, true, !wine);
}

// SetDefaultDllDirectories as a system may have it: the outcome is what the call did, not
// whether it is there (a policy, or a system that lacks the flag, makes it fail).
BOOL WINAPI SetDefaultDllDirectoriesFails(DWORD)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI SetDefaultDllDirectoriesWorks(DWORD)
{
    return TRUE;
}

// A process of its own: where the call is missing or fails, the fallback runs, and the
// search cannot be widened again.
TEST(DllSearchFallback, TheLimitIsWhatTheCallDid)
{
    const struct {
        const char* name;
        SetDefaultDllDirectoriesFunction setDefault;
        DllSearchLimit limit;
    } cases[] = {
        {"Missing", nullptr, DLL_SEARCH_PROGRAM_FOLDER_FIRST},
        {"Fails", SetDefaultDllDirectoriesFails, DLL_SEARCH_PROGRAM_FOLDER_FIRST},
        {"Works", SetDefaultDllDirectoriesWorks, DLL_SEARCH_SYSTEM_FOLDER_ONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LimitTheDllSearchWith(c.setDefault), c.limit);
    }
}

// Where the search still starts in the program's folder, the random source's DLL of
// Windows 7 on (cryptbase.dll, no known DLL, and shipped by neither Wine) is taken from the
// system's folder or not at all: one planted beside the program never loads. Wine is asked
// to prefer a DLL beside the program (WINEDLLOVERRIDES), as Windows does for any DLL that
// is not a known one.
TEST(DllSearchFallback, TheRandomSourceIsNeverTakenFromBesideTheProgram)
{
    const std::wstring planted = Utf16(WindowsPath(Env("TIQORA_PLANTED_DLL")));
    ASSERT_FALSE(Env("TIQORA_PLANTED_DLL").empty()) << "TIQORA_PLANTED_DLL names the planted DLL";
    ASSERT_NE(Env("WINEDLLOVERRIDES").find("cryptbase=n"), std::string::npos)
        << "WINEDLLOVERRIDES does not have Wine prefer a cryptbase.dll beside the program";
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring programFolder(exe, wcsrchr(exe, L'\\'));
    const std::wstring beside = programFolder + L"\\cryptbase.dll";
    ASSERT_TRUE(CopyFileW(planted.c_str(), beside.c_str(), FALSE));
    LeaveTheCurrentDirectoryOutOfTheDllSearch();
    // The fault it catches would load it by its name, from here: it is found so.
    HMODULE byName = LoadLibraryW(L"cryptbase.dll");
    const bool besideFoundByName = byName != nullptr;
    if (byName)
        FreeLibrary(byName);
    DeleteFileW((beside + L".loaded").c_str());

    FindSystemRandom();
    EXPECT_EQ(GetFileAttributesW((beside + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the planted cryptbase.dll beside the program was loaded";
    HMODULE loaded = GetModuleHandleW(L"cryptbase.dll");
    wchar_t path[MAX_PATH] = L"";
    if (loaded)
        GetModuleFileNameW(loaded, path, MAX_PATH);
    EXPECT_TRUE(!loaded || _wcsnicmp(path, programFolder.c_str(), programFolder.size()) != 0) << Utf8(path);
    EXPECT_TRUE(besideFoundByName) << "the planted DLL is not found by its name here: the test shows nothing";
    DeleteFileW(beside.c_str());
    DeleteFileW((beside + L".loaded").c_str());
}

}  // namespace
