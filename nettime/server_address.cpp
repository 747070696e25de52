// The server's address in either family.
#include "server_address.h"

// Fills, measures and compares a union whose family field, at the same place in each record, tells
// which record to read.
ServerAddress Ipv4ServerAddress(const char* dotted, u_short port)
{
    ServerAddress address = {};
    address.v4.sin_family = AF_INET;
    address.v4.sin_port = htons(port);
    // inet_addr already gives network byte order, so only the port needs htons.
    address.v4.sin_addr.s_addr = inet_addr(dotted);
    return address;
}

int AddressLength(const ServerAddress& address)
{
    return address.any.sa_family == AF_INET6 ? static_cast<int>(sizeof address.v6) : static_cast<int>(sizeof address.v4);
}

namespace {

// Compared a byte at a time: the program links no C library's memcmp.
bool IsSameIpv6Address(const in6_addr& a, const in6_addr& b)
{
    for (int i = 0; i < 16; ++i)
        if (a.s6_addr[i] != b.s6_addr[i])
            return false;
    return true;
}

}  // namespace

bool IsSameEndpoint(const ServerAddress& sender, const ServerAddress& server)
{
    // Checked first, since the switch reads both unions by the server's family alone.
    if (sender.any.sa_family != server.any.sa_family)
        return false;
    switch (server.any.sa_family) {
    case AF_INET:
        return sender.v4.sin_port == server.v4.sin_port && sender.v4.sin_addr.s_addr == server.v4.sin_addr.s_addr;
    case AF_INET6:
        // sin6_flowinfo is not compared, so a differing flow label still matches.
        return sender.v6.sin6_port == server.v6.sin6_port && sender.v6.sin6_scope_id == server.v6.sin6_scope_id &&
               IsSameIpv6Address(sender.v6.sin6_addr, server.v6.sin6_addr);
    // A zeroed address (family 0) matches nothing, not even another zeroed one.
    default:
        return false;
    }
}
