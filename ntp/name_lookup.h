#pragma once
// Looking the server's name up on a thread of its own: getaddrinfo gives both families, in
// the order the system sorts them (RFC 6724's), and has no asynchronous form before
// Windows 8; its wait on the resolver has no deadline of ours. The dialog's thread never
// waits on it: the lookup sets the caller's event once its answer is in.
#include "../nettime/server_address.h"

struct NameLookup;

// Starts looking the name up, for the port. The event is set once the answer is in (the
// lookup holds a handle of its own to it). Null, with the platform's code in *error, where
// it could not start.
NameLookup* StartNameLookup(const char* name, u_short port, HANDLE wake, DWORD* error);

// Whether the answer is in.
bool IsLookupAnswered(NameLookup* lookup);

// The answer, once it is in: the addresses, IPv4 and IPv6 in the system's order, up to
// most, each with the port, and their number; or 0, with the lookup's code in *error
// (WSANO_DATA where it gave none of either family).
int LookupAddresses(const NameLookup* lookup, ServerAddress* addresses, int most, DWORD* error);

// The caller lets go of the lookup: its memory goes now where the answer is in, else once
// the answer comes.
void EndNameLookup(NameLookup* lookup);

// The address that the text is, IPv4 or IPv6, with the port: true; false where it is no
// address (a name to look up). Asks no resolver.
bool ParseAddressLiteral(const char* text, u_short port, ServerAddress* address);
