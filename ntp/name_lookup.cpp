// The lookup of the NTP server's name on a thread of its own.
#include "name_lookup.h"

#include "../nettime/socket_round.h"

struct NameLookup {
    LONG references;   // the caller's, and the thread's until it has answered
    HANDLE wake;       // the caller's event, duplicated: it may be closed before the answer
    const char* name;  // the compiled-in name, which outlives any lookup
    u_short port;
    volatile LONG answered;
    int error;         // getaddrinfo's
    addrinfo* found;
};

namespace {

// Both families, for a datagram socket: one entry an address.
addrinfo DatagramHints(int flags)
{
    addrinfo hints = {};
    hints.ai_flags = flags;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    return hints;
}

// The entry as a server's address with the port, where it is of a family we ask over.
bool ToServerAddress(const addrinfo* entry, u_short port, ServerAddress* address)
{
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= static_cast<int>(sizeof address->v4)) {
        *address = {};
        CopyMemory(&address->v4, entry->ai_addr, sizeof address->v4);
        address->v4.sin_port = htons(port);
        return true;
    }
    if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= static_cast<int>(sizeof address->v6)) {
        *address = {};
        CopyMemory(&address->v6, entry->ai_addr, sizeof address->v6);
        address->v6.sin6_port = htons(port);
        return true;
    }
    return false;
}

void Release(NameLookup* lookup)
{
    if (InterlockedDecrement(&lookup->references) != 0)
        return;
    if (lookup->found)
        freeaddrinfo(lookup->found);
    CloseHandle(lookup->wake);
    HeapFree(GetProcessHeap(), 0, lookup);
}

DWORD WINAPI LookUp(void* parameter)
{
    NameLookup* lookup = static_cast<NameLookup*>(parameter);
    // The library held for the call: the caller's may end while the resolver waits.
    const DWORD started = StartSocketLibrary();
    const addrinfo hints = DatagramHints(0);
    lookup->error = started ? static_cast<int>(started) : getaddrinfo(lookup->name, nullptr, &hints, &lookup->found);
    if (!started)
        EndSocketLibrary();
    InterlockedExchange(&lookup->answered, 1);
    SetEvent(lookup->wake);
    Release(lookup);
    return 0;
}

}  // namespace

NameLookup* StartNameLookup(const char* name, u_short port, HANDLE wake, DWORD* error)
{
    NameLookup* lookup = static_cast<NameLookup*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(NameLookup)));
    if (!lookup) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (!DuplicateHandle(GetCurrentProcess(), wake, GetCurrentProcess(), &lookup->wake, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        *error = GetLastError();
        HeapFree(GetProcessHeap(), 0, lookup);
        return nullptr;
    }
    lookup->references = 2;
    lookup->name = name;
    lookup->port = port;
    // The resolver's code needs no more stack than the program's own start gives.
    HANDLE thread = CreateThread(nullptr, 0, LookUp, lookup, 0, nullptr);
    if (!thread) {
        *error = GetLastError();
        CloseHandle(lookup->wake);
        HeapFree(GetProcessHeap(), 0, lookup);
        return nullptr;
    }
    CloseHandle(thread);
    return lookup;
}

bool IsLookupAnswered(NameLookup* lookup)
{
    // A full barrier: what the thread wrote before it marked the answer is seen after it.
    return InterlockedCompareExchange(&lookup->answered, 0, 0) != 0;
}

int LookupAddresses(const NameLookup* lookup, ServerAddress* addresses, int most, DWORD* error)
{
    if (lookup->error) {
        *error = static_cast<DWORD>(lookup->error);
        return 0;
    }
    int n = 0;
    for (const addrinfo* entry = lookup->found; entry && n < most; entry = entry->ai_next)
        if (ToServerAddress(entry, lookup->port, &addresses[n]))
            ++n;
    if (n == 0)
        *error = WSANO_DATA;
    return n;
}

void EndNameLookup(NameLookup* lookup)
{
    Release(lookup);
}

bool ParseAddressLiteral(const char* text, u_short port, ServerAddress* address)
{
    const addrinfo hints = DatagramHints(AI_NUMERICHOST);
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0)
        return false;
    const bool parsed = found && ToServerAddress(found, port, address);
    freeaddrinfo(found);
    return parsed;
}
