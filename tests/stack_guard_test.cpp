// The programs' own stack canary, as a program that starts as they do gets it: seeded
// afresh on every run, and a buffer that overruns its frame ends the process at once, with
// the code of Windows' own fail-fast. And as the programs themselves have it while they run.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_driver.h"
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

// The running programs' canary. The shipped files are stripped: the link's map, which the
// build writes beside each (the program's name and .map), gives where __stack_chk_guard
// lies, and the system's choice of where to load the program (ASLR) is added.
const int PROGRAM_RUNS = 3;

// The file's bytes, or "" where it cannot be read.
std::string FileBytes(const std::string& unixPath)
{
    std::ifstream in(WindowsPath(unixPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ImageLayout {
    DWORD preferredBase = 0;
    // The RVA's section is writable and not executable, as a variable's is.
    bool IsData(DWORD rva) const
    {
        for (const IMAGE_SECTION_HEADER& s : sections)
            if (rva >= s.VirtualAddress && rva + sizeof(UINT_PTR) <= s.VirtualAddress + s.Misc.VirtualSize)
                return (s.Characteristics & IMAGE_SCN_MEM_WRITE) && !(s.Characteristics & IMAGE_SCN_MEM_EXECUTE);
        return false;
    }
    std::vector<IMAGE_SECTION_HEADER> sections;
};

// The headers of the program's file, or a layout without sections.
ImageLayout LayoutOf(const std::string& image)
{
    ImageLayout layout;
    if (image.size() < sizeof(IMAGE_DOS_HEADER))
        return layout;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (dos->e_lfanew <= 0 || image.size() < dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32))
        return layout;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    layout.preferredBase = nt->OptionalHeader.ImageBase;
    const size_t first = dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        if (image.size() < first + (i + 1) * sizeof(IMAGE_SECTION_HEADER))
            break;
        layout.sections.push_back(*reinterpret_cast<const IMAGE_SECTION_HEADER*>(image.data() + first +
                                                                               i * sizeof(IMAGE_SECTION_HEADER)));
    }
    return layout;
}

// Where the map puts __stack_chk_guard, as an RVA; 0 where it has no line of it. GNU ld's
// lines give the address at the preferred base ("  0x00404000   __stack_chk_guard"), lld's
// the RVA first ("00006000 00000000     0   ___stack_chk_guard").
DWORD CanaryRvaInMap(const std::string& map, DWORD preferredBase)
{
    static const std::regex gnu(R"(^\s+0x([0-9a-fA-F]+)\s+_{1,3}stack_chk_guard\s*$)");
    static const std::regex lld(R"(^([0-9a-fA-F]+) [0-9a-fA-F]+\s+[0-9]+\s+_{1,3}stack_chk_guard\s*$)");
    std::set<DWORD> found;
    for (const std::string& line : LinesOf(map)) {
        std::smatch m;
        if (std::regex_match(line, m, gnu))
            found.insert(static_cast<DWORD>(std::stoul(m[1], nullptr, 16)) - preferredBase);
        else if (std::regex_match(line, m, lld))
            found.insert(static_cast<DWORD>(std::stoul(m[1], nullptr, 16)));
    }
    return found.size() == 1 ? *found.begin() : 0;
}

// Where the system loaded the process's program, or 0.
UINT_PTR LoadedBase(HANDLE process)
{
    HMODULE program = nullptr;
    DWORD needed = 0;
    if (!EnumProcessModules(process, &program, sizeof program, &needed) || needed == 0)
        return 0;
    return reinterpret_cast<UINT_PTR>(program);
}

class ProgramCanary : public testing::TestWithParam<const char*> {};

TEST_P(ProgramCanary, IsSeededBeforeTheDialogAndAfreshAtEveryStart)
{
    const char* exe = getenv(GetParam());
    ASSERT_TRUE(exe && *exe) << GetParam() << " names no program";
    const ImageLayout layout = LayoutOf(FileBytes(exe));
    ASSERT_FALSE(layout.sections.empty()) << exe << ": no PE headers";
    const std::string map = FileBytes(std::string(exe) + ".map");
    ASSERT_FALSE(map.empty()) << exe << ".map: no link map";
    const DWORD rva = CanaryRvaInMap(map, layout.preferredBase);
    ASSERT_NE(rva, 0u) << exe << ".map: no one address of __stack_chk_guard";
    ASSERT_TRUE(layout.IsData(rva)) << "RVA " << std::hex << rva << " is not in a data section of " << exe;

    std::set<UINT_PTR> canaries;
    for (int run = 0; run < PROGRAM_RUNS; ++run) {
        RunningProgram program(WindowsPath(exe), StartToken::AsUser);
        ASSERT_NE(program.Dialog(), nullptr) << program.EndReport();
        const UINT_PTR base = LoadedBase(program.Process());
        ASSERT_NE(base, 0u) << "the program's module: error " << GetLastError();
        UINT_PTR canary = 0;
        SIZE_T read = 0;
        ASSERT_TRUE(ReadProcessMemory(program.Process(), reinterpret_cast<LPCVOID>(base + rva), &canary,
                                      sizeof canary, &read) && read == sizeof canary)
            << "error " << GetLastError();
        EXPECT_NE(canary, 0u) << "the dialog runs with an unseeded canary (start " << run + 1 << ")";
        canaries.insert(canary);
    }
    // Three seeds of 32 random bits, two of them alike: about once in 10^9.
    EXPECT_EQ(canaries.size(), static_cast<size_t>(PROGRAM_RUNS)) << "a canary came twice";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramCanary, testing::Values("TIQORA_EXE", "TIQORA_NTP_EXE"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "TIQORA_EXE" ? "Rfc868" : "Ntp";
                         });

}  // namespace
