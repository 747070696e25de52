// One Time Protocol exchange with the time server: the four bytes it sends on a connection.
#include "time_query.h"

#include "../nettime/socket_round.h"
#include "tiqora_config.h"

namespace {

// A server that resets the connection has given no time, just as one that closes it;
// which of the two the client sees depends on the platform.
bool IsServersEnd(DWORD err)
{
    return err == WSAECONNRESET || err == WSAECONNABORTED;
}

// Reads the four-byte reply, which TCP may deliver in pieces; bytes after it are left unread.
TimeQueryResult ReadReply(SOCKET s, const QueryWait& wait, const ServerAddress&, void*)
{
    unsigned char reply[4];
    int have = 0;
    while (have < 4) {
        DWORD err = 0;
        char* rest = reinterpret_cast<char*>(reply) + have;
        const int n = have == 0 ? ReceiveFromStream(s, wait, rest, 4 - have, &err)
                                : ReceiveMoreFromStream(s, wait, rest, 4 - have, &err);
        if (n == 0)
            return {QUERY_NO_TIME, 0, 0};
        if (n < 0)
            return IsServersEnd(err) ? TimeQueryResult{QUERY_NO_TIME, 0, 0} : TimeQueryResult{QUERY_SOCKET_ERROR, 0, err};
        have += n;
    }
    u_long count;
    CopyMemory(&count, reply, sizeof count);
    return {QUERY_OK, ntohl(count), 0};
}

}  // namespace

TimeQueryResult QueryTimeServer(HWND dialog, HANDLE wake)
{
    const QueryWait wait = {dialog, wake, QueryDeadline()};
    return RunStreamRound(Ipv4ServerAddress(TIME_SERVER_ADDR, TIME_PORT), wait, ReadReply, nullptr);
}
