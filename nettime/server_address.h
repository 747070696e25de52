#pragma once
// A server's address and port, IPv4 or IPv6, as the socket calls take it.
#include <winsock2.h>
#include <ws2tcpip.h>

union ServerAddress {
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

// The IPv4 address given in dotted-decimal form, with the port.
ServerAddress Ipv4ServerAddress(const char* dotted, u_short port);

// The length that the socket calls take for the address: its family's record.
int AddressLength(const ServerAddress& address);

// Whether a datagram's sender is the server itself: the same family, address and port
// (and for IPv6 the same scope, so that a link-local address of another link is not it).
bool IsSameEndpoint(const ServerAddress& sender, const ServerAddress& server);
