// Runs the real program against a real time server on this machine and checks that its
// network field comes to show that server's time, which is this machine's clock.
//   real_server_check NAME     with TIQORA_EXE naming a build for that server
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "box_watcher.h"
#include "expected_time.h"
#include "fake_time_server.h"
#include "program_driver.h"
#include "resource.h"
#include "wine_log.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: TIQORA_EXE=PROGRAM real_server_check NAME\n");
        return 2;
    }
    const char* name = argv[1];
    RunningProgram program(ProgramUnderTest());
    if (!program.Dialog()) {
        fprintf(stderr, "%s: the program's dialog did not appear\n", name);
        return 1;
    }
    const std::string atStart = program.Text(IDC_NET_TIME);
    // The first refresh comes ten seconds after the start.
    if (!WaitFor([&] { return program.Text(IDC_NET_TIME) != atStart; }, 15000)) {
        fprintf(stderr, "%s: the network field still shows %s\n", name, atStart.c_str());
        return 1;
    }
    uint32_t now = NowAsServerCount();
    std::string field = program.Text(IDC_NET_TIME);
    // The server's count is whole seconds and came a moment ago.
    bool right = field == LineFor(now) || field == LineFor(now - 1) || field == LineFor(now + 1);
    size_t boxes = OpenMessageBoxes(program.Pid()).size();
    printf("%s: the network field shows %s (this machine: %s)%s\n", name, field.c_str(), LineFor(now).c_str(),
           boxes ? ", and an error box is open" : "");
    PostMessageA(program.Dialog(), WM_CLOSE, 0, 0);
    DWORD code = 99;
    program.WaitExit(5000, &code);
    // Said in so many words: a run ended under it by Wine may still give exit code 0.
    const bool passed = right && !boxes && code == 0;
    printf("%s: %s\n", name, passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
