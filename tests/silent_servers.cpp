// The silent servers' watch on what reached them.
#include "silent_servers.h"

#include <cstdio>
#include <cstring>

#include "tiqora_config.h"

NeverCompletesTheConnect::NeverCompletesTheConnect()
{
    // This is done before the thread starts, so Look can read ours_ without the lock. The ports
    // are kept in host order, as sscanf reads them from the table.
    for (SOCKET s : fillers_) {
        sockaddr_in local = {};
        int size = sizeof local;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            ours_.insert(ntohs(local.sin_port));
    }
    watch_ = std::thread([this] {
        while (!stop_) {
            Look();
            Sleep(20);
        }
    });
}

NeverCompletesTheConnect::~NeverCompletesTheConnect()
{
    // Set before the join, which returns only once the loop has seen it, after any Look or 20 ms
    // sleep under way.
    stop_ = true;
    watch_.join();
    for (SOCKET s : fillers_)
        closesocket(s);
}

int NeverCompletesTheConnect::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(attempts_.size());
}

void NeverCompletesTheConnect::Look()
{
    FILE* f = fopen("Z:\\proc\\net\\tcp", "rb");
    if (!f)
        return;
    // The server's end as the file writes it: the address's bytes as a number of the
    // machine's order, then the port.
    char server[32];
    snprintf(server, sizeof server, "%08lX:%04X", static_cast<unsigned long>(inet_addr(TIME_SERVER_ADDR)), TIME_PORT);
    char line[512];
    while (fgets(line, sizeof line, f)) {
        unsigned slot, localPort, state;
        char localAddr[16], remote[32];
        // The table's heading line has no slot number, so it gives fewer than 5 fields and is
        // skipped.
        if (sscanf(line, " %u: %8[0-9A-Fa-f]:%X %31s %X", &slot, localAddr, &localPort, remote, &state) != 5)
            continue;
        const unsigned SYN_SENT = 2;
        if (state == SYN_SENT && strcasecmp(remote, server) == 0 && !ours_.count(localPort)) {
            std::lock_guard<std::mutex> lock(mutex_);
            // An attempt seen in several looks has the same local port, so the set counts it once.
            attempts_.insert(localPort);
        }
    }
    fclose(f);
}
