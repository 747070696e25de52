/* The plainest Winsock SNTP client, the floor of this platform for an NTP query: the
 * same calls as the program's query makes (start the socket library, a UDP socket, one
 * 48-byte request, one reply), with none of its care: no deadline, no check of who
 * answered or of what. With "held", it starts the socket library once for the run, as
 * the program's source holds it for the dialog's life, and not at each query.
 *   winsock_sntp_client ADDR PORT [COUNT [held]]     one line per query, in microseconds */
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double now_us(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER t;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1e6 / (double)frequency.QuadPart;
}

static int plain_query(const struct sockaddr_in *server, int held)
{
    WSADATA wsa;
    unsigned char packet[48];
    SOCKET s;
    int ok;
    if (!held)
        WSAStartup(MAKEWORD(2, 0), &wsa);
    s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    memset(packet, 0, sizeof packet);
    packet[0] = (4 << 3) | 3; /* version 4, mode 3: a client */
    ok = sendto(s, (const char *)packet, sizeof packet, 0, (const struct sockaddr *)server, sizeof *server) ==
             (int)sizeof packet &&
         recv(s, (char *)packet, sizeof packet, 0) == (int)sizeof packet;
    closesocket(s);
    if (!held)
        WSACleanup();
    return ok;
}

int main(int argc, char **argv)
{
    struct sockaddr_in server;
    WSADATA wsa;
    int count, held, i, failures = 0;
    if (argc < 3) {
        fprintf(stderr, "usage: winsock_sntp_client ADDR PORT [COUNT]\n");
        return 2;
    }
    count = argc > 3 ? atoi(argv[3]) : 1000;
    held = argc > 4 && strcmp(argv[4], "held") == 0;
    if (held)
        WSAStartup(MAKEWORD(2, 0), &wsa);
    memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons((u_short)atoi(argv[2]));
    server.sin_addr.s_addr = inet_addr(argv[1]);
    /* Wine loads and sets up its socket layer on first use: not part of the figures. */
    for (i = 0; i < 50; ++i)
        plain_query(&server, held);
    for (i = 0; i < count; ++i) {
        double start = now_us();
        int ok = plain_query(&server, held);
        failures += !ok;
        printf("%s us=%.0f ok=%d\n", held ? "winsock_sntp_held" : "winsock_sntp", now_us() - start, ok);
    }
    return failures != 0;
}
