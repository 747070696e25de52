// The worst freeze: how long the real program's window stops answering while its
// queries go to a server that never answers. Two such servers: one that accepts and
// sends nothing, one whose queue is full so that connect itself hangs. Each gets two
// refreshes, the second behind the error box of the first, and one sync command.
//   freeze_bench PROGRAM     one line of figures per server
#include <winsock2.h>

#include <algorithm>
#include <cstdio>

#include "fake_time_server.h"
#include "program_driver.h"
#include "wine_log.h"

namespace {

const DWORD RUN_MS = 25000;  // past the refreshes at 10 s and 20 s

void Measure(const char* name, const std::string& program)
{
    RunningProgram running(WindowsPath(program));
    if (!running.Dialog()) {
        printf("%s failed: no dialog\n", name);
        return;
    }
    DWORD worst = 0, start = GetTickCount();
    bool synced = false;
    while (GetTickCount() - start < RUN_MS) {
        if (!synced && GetTickCount() - start > 4000) {
            // The sync command, given as the button gives it.
            running.PostSync();
            synced = true;
        }
        worst = std::max(worst, running.ResponseTimeMs(15000));
        Sleep(20);
    }
    printf("%s worst_freeze_ms=%lu\n", name, static_cast<unsigned long>(worst));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: freeze_bench PROGRAM\n");
        return 2;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    {
        FakeTimeServer silent(Script({}, END_HOLD));
        Measure("accepts_never_sends", argv[1]);
    }
    {
        FakeTimeServer full(Script({}, END_CLOSE), 0, true);
        std::vector<SOCKET> fillers = FillListenQueue();
        Measure("never_accepts", argv[1]);
        for (SOCKET s : fillers)
            closesocket(s);
    }
    WSACleanup();
    return 0;
}
