// What 对时 does with each kind of token: the shield or not, asking for the right or setting
// the clock, and, once the platform has been asked, ending, nothing, or the error box; and
// the command line that the full instance is started with.
#include <gtest/gtest.h>

#include <windows.h>

#include "elevation.h"

namespace {

struct TokenCase {
    const char* name;
    DWORD elevationType;  // as TokenElevationType gives it; 0 where the platform has none
    DllSearchLimit search;
    bool shieldAndAsk;    // else no shield, and the clock is set as it is
    // When it asks: what ShellExecuteEx gave, and what the dialog does then.
    bool started = false;
    DWORD error = 0;
    AfterAsking after = ASKED_NOTHING;
};

const DllSearchLimit kLimited = DLL_SEARCH_SYSTEM_FOLDER_ONLY;

const TokenCase kTokens[] = {
    // An administrator under UAC: the limited token, with a full one to ask for.
    {"LimitedAndStarted", TokenElevationTypeLimited, kLimited, true, true, 0, ASKED_END},
    {"LimitedAndTheUserSaysNo", TokenElevationTypeLimited, kLimited, true, false, ERROR_CANCELLED, ASKED_NOTHING},
    // Not found as the full token sees it (a network drive of the user's): the platform's
    // text, and the advice to run a local copy; any other failure, the text alone.
    {"LimitedAndNoSuchFile", TokenElevationTypeLimited, kLimited, true, false, ERROR_FILE_NOT_FOUND,
     ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY},
    {"LimitedAndNoSuchPath", TokenElevationTypeLimited, kLimited, true, false, ERROR_PATH_NOT_FOUND,
     ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY},
    {"LimitedAndNoNetworkPath", TokenElevationTypeLimited, kLimited, true, false, ERROR_BAD_NETPATH,
     ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY},
    {"LimitedAndNoNetworkName", TokenElevationTypeLimited, kLimited, true, false, ERROR_BAD_NET_NAME,
     ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY},
    {"LimitedAndTheNetworkDeviceGone", TokenElevationTypeLimited, kLimited, true, false, ERROR_DEV_NOT_EXIST,
     ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY},
    {"LimitedAndTheNetworkNameDeleted", TokenElevationTypeLimited, kLimited, true, false, ERROR_NETNAME_DELETED,
     ASKED_SHOW_ERROR_AND_ADVISE_A_LOCAL_COPY},
    {"LimitedAndDenied", TokenElevationTypeLimited, kLimited, true, false, ERROR_ACCESS_DENIED, ASKED_SHOW_ERROR},
    {"LimitedAndNoMemory", TokenElevationTypeLimited, kLimited, true, false, ERROR_NOT_ENOUGH_MEMORY, ASKED_SHOW_ERROR},
    // Already elevated, or no token to split (UAC off, a standard user), or XP: the
    // clock is set as it is, and a refusal is told in the box; nothing is asked, ever.
    {"Full", TokenElevationTypeFull, kLimited, false},
    {"Default", TokenElevationTypeDefault, kLimited, false},
    {"WindowsXp", 0, DLL_SEARCH_PROGRAM_FOLDER_FIRST, false},
    // Vista, or 7 without KB2533623: the program's folder is still searched first, and
    // the program does not start itself with the full token there.
    {"LimitedWhereTheProgramsFolderComesFirst", TokenElevationTypeLimited, DLL_SEARCH_PROGRAM_FOLDER_FIRST, false},
};

TEST(Elevation, EachTokenGetsItsOwnRoute)
{
    for (const TokenCase& c : kTokens) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncAsksForTheRight(c.elevationType, c.search), c.shieldAndAsk);
        if (c.shieldAndAsk) {
            EXPECT_EQ(AfterAskingForTheRight(c.started, c.error), c.after);
        }
    }
}

// The command line that the program is started with, as GetCommandLineW gives it: the
// switch that the full instance is started with syncs; anything else is a plain start.
struct CommandLineCase {
    const char* name;
    const wchar_t* commandLine;
    bool syncs;
};

const CommandLineCase kCommandLines[] = {
    {"SwitchAlone", L"tiqora.exe /sync", true},
    {"AsTheShellStartsIt", L"\"C:\\Users\\u\\Downloads\\tiqora.exe\" /sync", true},
    {"TrailingBlanks", L"tiqora.exe /sync \t ", true},
    {"QuotedPathWithSpaces", L"\"C:\\Program Files\\Tiqora\\tiqora.exe\" /sync", true},
    {"SwitchRightAfterTheQuote", L"\"p\"/sync", true},
    {"QuotedPathWithSpacesAlone", L"\"C:\\Program Files\\tiqora.exe\"", false},
    {"OtherCase", L"tiqora.exe /SYNC", false},
    {"LongerWord", L"tiqora.exe /syncx", false},
    {"AValueAfterIt", L"tiqora.exe /sync x", false},
    {"Twice", L"tiqora.exe /sync /sync", false},
    {"EmptyTail", L"tiqora.exe", false},
    {"BlanksOnly", L"tiqora.exe  \t ", false},
    {"NothingAtAll", L"", false},
    // The switch inside the program's quoted name is part of the name.
    {"SwitchInTheQuotedName", L"\"C:\\x /sync\"", false},
};

TEST(Elevation, OnlyTheSwitchAloneSyncsAtStart)
{
    for (const CommandLineCase& c : kCommandLines) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSyncCommandLine(c.commandLine), c.syncs);
    }
}

}  // namespace
