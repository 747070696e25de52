// Query latency: QueryTimeServer beside the plainest blocking Winsock client, the floor
// of this platform, taking turns against the same server.
//   query_bench [COUNT]     prints one line of figures per client, in microseconds
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "socket_round.h"
#include "stopwatch.h"
#include "time_query.h"
#include "tiqora_config.h"

namespace {

// The same platform calls as the program's query makes, with none of its care: no
// deadline, one recv.
bool PlainBlockingQuery(DWORD* seconds)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 0), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(TIME_PORT);
    addr.sin_addr.s_addr = inet_addr(TIME_SERVER_ADDR);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              recv(s, reinterpret_cast<char*>(seconds), 4, 0) == 4;
    closesocket(s);
    WSACleanup();
    return ok;
}

void Report(const char* name, std::vector<double>& us, int failures)
{
    std::sort(us.begin(), us.end());
    size_t n = us.size();
    printf("%s count=%u failures=%d median_us=%.0f p99_us=%.0f max_us=%.0f\n", name, static_cast<unsigned>(n),
           failures, us[n / 2], us[std::min(n - 1, n * 99 / 100)], us[n - 1]);
}

}  // namespace

int main(int argc, char** argv)
{
    int count = argc > 1 ? atoi(argv[1]) : 1000;
    std::vector<double> ours, floor;
    int oursFailed = 0, floorFailed = 0;
    // The event the program's source makes once and keeps. Not the socket library, which
    // the source holds too: the plain client shares this process, and would be given it.
    HANDLE wake = MakeWakeEvent();
    // Wine loads and sets up its socket layer on first use: not part of the figures.
    for (int i = 0; i < 50; ++i) {
        DWORD seconds;
        QueryTimeServer(nullptr, wake);
        PlainBlockingQuery(&seconds);
    }
    // Turns in the order AB BA AB ..., so that neither client always follows the other.
    for (int i = 0; i < 2 * count; ++i) {
        bool oursNow = (i % 4 == 0) || (i % 4 == 3);
        DWORD seconds;
        double start = NowMicroseconds();
        if (oursNow)
            oursFailed += QueryTimeServer(nullptr, wake).outcome != QUERY_OK;
        else
            floorFailed += !PlainBlockingQuery(&seconds);
        (oursNow ? ours : floor).push_back(NowMicroseconds() - start);
    }
    Report("tiqora", ours, oursFailed);
    Report("winsock", floor, floorFailed);
    return oursFailed || floorFailed;
}
