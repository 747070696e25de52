/* Query latency of a native Linux client with plain blocking sockets, against the same
 * server as the Windows clients.
 *   native_client ADDR PORT [COUNT]     prints one line of figures, in microseconds */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int by_value(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: native_client ADDR PORT [COUNT]\n");
        return 2;
    }
    int count = argc > 3 ? atoi(argv[3]) : 1000, failures = 0;
    double *us = malloc(sizeof *us * count);
    struct sockaddr_in addr = {0};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(atoi(argv[2]));
    addr.sin_addr.s_addr = inet_addr(argv[1]);
    for (int i = 0; i < count; ++i) {
        unsigned char reply[4];
        double t0 = now_us();
        int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        int ok = connect(s, (struct sockaddr *)&addr, sizeof addr) == 0 && recv(s, reply, 4, MSG_WAITALL) == 4;
        close(s);
        us[i] = now_us() - t0;
        failures += !ok;
    }
    qsort(us, count, sizeof *us, by_value);
    int p99 = count * 99 / 100 < count - 1 ? count * 99 / 100 : count - 1;
    printf("native count=%d failures=%d median_us=%.0f p99_us=%.0f max_us=%.0f\n", count, failures,
           us[count / 2], us[p99], us[count - 1]);
    free(us);
    return failures != 0;
}
