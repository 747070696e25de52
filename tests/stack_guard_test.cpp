// The programs' own stack canary, as a program that starts as they do gets it: seeded
// afresh on every run, and a buffer that overruns its frame ends the process at once, with
// the code of Windows' own fail-fast.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>

#include "utf8_text.h"
#include "wine_log.h"

namespace {

const DWORD STACK_BUFFER_OVERRUN = 0xC0000409;
const DWORD RUN_BOUND_MS = 60000;

struct ProbeRun {
    std::string output;
    DWORD exitCode = 0;
    bool ended = false;
};

// Runs the probe with the argument, and reads what it prints until it ends.
ProbeRun RunProbe(const std::string& argument)
{
    ProbeRun run;
    const char* probe = getenv("TIQORA_GUARD_PROBE");
    if (!probe) {
        ADD_FAILURE() << "TIQORA_GUARD_PROBE names no probe";
        return run;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "no pipe: " << GetLastError();
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line = L"\"" + Utf16(WindowsPath(probe)) + L"\"" + (argument.empty() ? L"" : L" " + Utf16(argument));
    PROCESS_INFORMATION pi = {};
    const bool started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    if (!started) {
        ADD_FAILURE() << "the probe did not start: " << GetLastError();
        CloseHandle(readEnd);
        return run;
    }
    // The pipe ends when the probe does; its end is waited for apart, within the bound.
    char buffer[256];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
        run.output.append(buffer, n);
    CloseHandle(readEnd);
    run.ended = WaitForSingleObject(pi.hProcess, RUN_BOUND_MS) == WAIT_OBJECT_0;
    if (!run.ended)
        TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return run;
}

// The canary a run printed, or "" if it printed none.
std::string CanaryOf(const ProbeRun& run)
{
    const std::string key = "canary=";
    const size_t at = run.output.find(key);
    return at == std::string::npos ? "" : run.output.substr(at + key.size(), 8);
}

TEST(StackGuard, IsSeededAfreshOnEveryRun)
{
    std::set<std::string> canaries;
    const int runs = 4;
    for (int i = 0; i < runs; ++i) {
        const ProbeRun run = RunProbe("");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        const std::string canary = CanaryOf(run);
        ASSERT_EQ(canary.size(), 8u) << run.output;
        EXPECT_NE(canary, "00000000") << "an unseeded canary";
        canaries.insert(canary);
    }
    // Four runs of 32 random bits alike: once in 2^96.
    EXPECT_EQ(canaries.size(), static_cast<size_t>(runs)) << "a canary came twice";
}

TEST(StackGuard, AnOverrunEndsTheProcessAtOnce)
{
    const ProbeRun run = RunProbe("overrun");
    ASSERT_TRUE(run.ended);
    EXPECT_FALSE(CanaryOf(run).empty()) << run.output;
    EXPECT_EQ(run.output.find("returned"), std::string::npos) << "the overrun frame returned";
    EXPECT_EQ(run.exitCode, STACK_BUFFER_OVERRUN) << std::hex << run.exitCode;
}

}  // namespace
