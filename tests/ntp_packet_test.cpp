// Whose datagram the SNTP client takes: only the server's, from its address and port. The
// round's own tests cannot send one from another loopback address under Wine, and the
// connected socket keeps other ports' datagrams away before this check sees them.
#include <gtest/gtest.h>

#include "ntp_packet.h"

namespace {

sockaddr_in Address(const char* ip, u_short port, short family = AF_INET)
{
    sockaddr_in a = {};
    a.sin_family = family;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(ip);
    return a;
}

struct SourceCase {
    const char* name;
    sockaddr_in from;
    SntpReplyKind kind;
};

TEST(SntpReply, OnlyFromTheServer)
{
    const NtpTimestamp cookie = 0x0123456789ABCDEFULL;
    BYTE reply[NTP_PACKET_SIZE] = {4 << 3 | 4, 2};  // version 4, server, stratum 2
    for (int i = 0; i < 8; ++i) {
        reply[24 + i] = static_cast<BYTE>(cookie >> (56 - 8 * i));  // originate: the cookie
        reply[32 + i] = 0x11;                                         // receive
        reply[40 + i] = 0x11;                                         // transmit
    }
    const sockaddr_in server = Address("127.0.0.1", 123);
    const SourceCase cases[] = {
        {"the server", Address("127.0.0.1", 123), SNTP_TIME},
        {"another address", Address("127.0.0.2", 123), SNTP_NOT_A_REPLY},
        {"another port", Address("127.0.0.1", 124), SNTP_NOT_A_REPLY},
        {"no address at all", Address("127.0.0.1", 123, AF_UNSPEC), SNTP_NOT_A_REPLY},
    };
    for (const SourceCase& c : cases) {
        SntpServerTimes times = {1, 2};
        EXPECT_EQ(JudgeSntpReply(c.from, reply, sizeof reply, server, cookie, times), c.kind) << c.name;
        if (c.kind != SNTP_TIME) {
            EXPECT_EQ(times.receive, 1u) << c.name << ": a dropped datagram changed the times";
        }
    }
}

}  // namespace
