// Whose datagram the SNTP client takes: only the server's, from its address and port. The
// round's own tests cannot send one from another loopback address under Wine, and the
// connected socket keeps other ports' datagrams away before this check sees them.
#include <gtest/gtest.h>

#include "ntp_packet.h"

namespace {

ServerAddress Address(const char* ip, u_short port, short family = AF_INET)
{
    ServerAddress a = Ipv4ServerAddress(ip, port);
    a.v4.sin_family = family;
    return a;
}

// An IPv6 address whose last byte is given and whose others are those of the prefix: fe80::
// (link-local, in the scope given) or ::.
ServerAddress Address6(BYTE last, u_short port, bool linkLocal = false, ULONG scope = 0)
{
    ServerAddress a = {};
    a.v6.sin6_family = AF_INET6;
    a.v6.sin6_port = htons(port);
    if (linkLocal) {
        a.v6.sin6_addr.s6_addr[0] = 0xFE;
        a.v6.sin6_addr.s6_addr[1] = 0x80;
    }
    a.v6.sin6_addr.s6_addr[15] = last;
    a.v6.sin6_scope_id = scope;
    return a;
}

struct SourceCase {
    const char* name;
    ServerAddress server;
    ServerAddress from;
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
    const ServerAddress v4 = Address("127.0.0.1", 123);
    const ServerAddress v6 = Address6(1, 123);  // ::1
    // IPv6 with a flow label of its own: it is no part of who sent the datagram.
    ServerAddress labelled = v6;
    labelled.v6.sin6_flowinfo = htonl(0x12345);
    const SourceCase cases[] = {
        {"the server", v4, Address("127.0.0.1", 123), SNTP_TIME},
        {"another address", v4, Address("127.0.0.2", 123), SNTP_NOT_A_REPLY},
        {"another port", v4, Address("127.0.0.1", 124), SNTP_NOT_A_REPLY},
        {"no address at all", v4, Address("127.0.0.1", 123, AF_UNSPEC), SNTP_NOT_A_REPLY},
        {"IPv6: the server", v6, Address6(1, 123), SNTP_TIME},
        {"IPv6: the server, with a flow label", v6, labelled, SNTP_TIME},
        {"IPv6: another address", v6, Address6(2, 123), SNTP_NOT_A_REPLY},
        {"IPv6: another port", v6, Address6(1, 124), SNTP_NOT_A_REPLY},
        {"IPv6: the server's link-local address on its link", Address6(1, 123, true, 3), Address6(1, 123, true, 3),
         SNTP_TIME},
        {"IPv6: the same link-local address on another link", Address6(1, 123, true, 3), Address6(1, 123, true, 4),
         SNTP_NOT_A_REPLY},
        {"IPv4 where the server is IPv6", v6, Address("0.0.0.0", 123), SNTP_NOT_A_REPLY},
        {"IPv6 where the server is IPv4", v4, Address6(1, 123), SNTP_NOT_A_REPLY},
    };
    for (const SourceCase& c : cases) {
        SntpServerTimes times = {1, 2};
        EXPECT_EQ(JudgeSntpReply(c.from, reply, sizeof reply, c.server, cookie, times), c.kind) << c.name;
        if (c.kind != SNTP_TIME) {
            EXPECT_EQ(times.receive, 1u) << c.name << ": a dropped datagram changed the times";
        }
    }
}

// What an answer to our request says, field by field: the time only where every field
// that vouches for it holds.
struct AnswerCase {
    const char* name;
    void (*change)(BYTE* reply);
    SntpReplyKind kind;
};

void PutShort(BYTE* at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

TEST(SntpReply, GivesTheTimeOnlyWhereItHolds)
{
    const NtpTimestamp cookie = 0x0123456789ABCDEFULL;
    const ServerAddress server = Address("127.0.0.1", 123);
    // Root delay and dispersion in 16.16 seconds: the root distance is half the one and
    // all of the other.
    const AnswerCase cases[] = {
        {"a good answer", [](BYTE*) {}, SNTP_TIME},
        {"stratum 1", [](BYTE* r) { r[1] = 1; }, SNTP_TIME},
        {"stratum 15", [](BYTE* r) { r[1] = 15; }, SNTP_TIME},
        {"stratum 16", [](BYTE* r) { r[1] = 16; }, SNTP_UNSYNCHRONIZED},
        {"leap indicator 3", [](BYTE* r) { r[0] = 3 << 6 | 4 << 3 | 4; }, SNTP_UNSYNCHRONIZED},
        {"root delay of two seconds", [](BYTE* r) { PutShort(r + 4, 0x20000); }, SNTP_TIME},
        {"root delay just past two seconds", [](BYTE* r) { PutShort(r + 4, 0x20002); }, SNTP_UNSYNCHRONIZED},
        {"root dispersion of a second", [](BYTE* r) { PutShort(r + 8, 0x10000); }, SNTP_TIME},
        {"root dispersion just past a second", [](BYTE* r) { PutShort(r + 8, 0x10001); }, SNTP_UNSYNCHRONIZED},
        {"half a second of each", [](BYTE* r) { PutShort(r + 4, 0x10000), PutShort(r + 8, 0x8000); }, SNTP_TIME},
        {"receive timestamp 0", [](BYTE* r) { ZeroMemory(r + 32, 8); }, SNTP_NO_TIME},
        {"transmit timestamp 0", [](BYTE* r) { ZeroMemory(r + 40, 8); }, SNTP_NO_TIME},
    };
    for (const AnswerCase& c : cases) {
        BYTE reply[NTP_PACKET_SIZE] = {4 << 3 | 4, 2};  // version 4, server, stratum 2
        for (int i = 0; i < 8; ++i) {
            reply[24 + i] = static_cast<BYTE>(cookie >> (56 - 8 * i));  // originate: the cookie
            reply[32 + i] = 0x22;                                         // receive
            reply[40 + i] = 0x33;                                         // transmit
        }
        c.change(reply);
        SntpServerTimes times = {1, 2};
        EXPECT_EQ(JudgeSntpReply(server, reply, sizeof reply, server, cookie, times), c.kind) << c.name;
        if (c.kind != SNTP_TIME) {
            EXPECT_EQ(times.receive, 1u) << c.name << ": an answer without a time changed the times";
        }
    }
}

}  // namespace
