// NTP query latency: QuerySntpServer, one SNTP round with its checks and its bound, as
// the NTP program asks; bench/winsock_sntp_client.c is the plain client beside it.
//   sntp_bench ADDR PORT [COUNT]     one line per query, in microseconds
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>

#include "socket_round.h"
#include "sntp_query.h"
#include "stopwatch.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: sntp_bench ADDR PORT [COUNT]\n");
        return 2;
    }
    int count = argc > 3 ? atoi(argv[3]) : 1000, failures = 0;
    const ServerAddress server = Ipv4ServerAddress(argv[1], static_cast<u_short>(atoi(argv[2])));
    // What the program's source holds for the dialog's life: the socket library, and what
    // it finds once (the clock, the random source, the event).
    WSADATA held;
    WSAStartup(MAKEWORD(2, 2), &held);
    SntpTools tools = {};
    if (DWORD err = MakeSntpTools(&tools)) {
        fprintf(stderr, "sntp_bench: no tools for the round (error %lu)\n", err);
        return 2;
    }
    // Wine loads and sets up its socket layer on first use: not part of the figures.
    for (int i = 0; i < 50; ++i)
        QuerySntpServer(tools, server, nullptr, QueryDeadline());
    for (int i = 0; i < count; ++i) {
        double start = NowMicroseconds();
        bool ok = QuerySntpServer(tools, server, nullptr, QueryDeadline()).result.outcome == QUERY_OK;
        failures += !ok;
        printf("tiqora_sntp us=%.0f ok=%d\n", NowMicroseconds() - start, ok ? 1 : 0);
    }
    return failures != 0;
}
