// TEMPORARY STAND-IN for nettime/sntp_query.cpp, which another change brings: one SNTP
// round (mode 3, version 4, a random cookie as the transmit timestamp), replies checked
// and anything else dropped until the deadline.
#include "sntp_query_stand_in.h"

namespace {

const ULONGLONG SECONDS_1601_TO_1900_ = 9435484800ULL;
const ULONGLONG TICKS_PER_SECOND_ = 10000000ULL;
const int PACKET_SIZE = 48;

ULONGLONG NowTicks()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

ULONGLONG ReadBig64(const unsigned char* p)
{
    ULONGLONG v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// An NTP timestamp (era 0) as FILETIME ticks since 1601.
ULONGLONG NtpToTicks(ULONGLONG ntp)
{
    ULONGLONG seconds = ntp >> 32;
    ULONGLONG fraction = ntp & 0xFFFFFFFFULL;
    return (seconds + SECONDS_1601_TO_1900_) * TICKS_PER_SECOND_ + ((fraction * TICKS_PER_SECOND_) >> 32);
}

void FillCookie(unsigned char* cookie)
{
    // Not the clock: a reply must echo what only this request carried.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    ULONGLONG x = static_cast<ULONGLONG>(counter.QuadPart) ^ NowTicks() ^ (static_cast<ULONGLONG>(GetCurrentProcessId()) << 32);
    for (int i = 0; i < 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        cookie[i] = static_cast<unsigned char>(x >> 24);
    }
}

}  // namespace

TimeQueryResult QuerySntpServer(const sockaddr_in& server)
{
    const DWORD deadline = GetTickCount() + QUERY_TIMEOUT_MS;
    WSADATA wsa;
    if (int err = WSAStartup(MAKEWORD(2, 0), &wsa))
        return {QUERY_SOCKET_ERROR, 0, static_cast<DWORD>(err)};
    TimeQueryResult result = {QUERY_SOCKET_ERROR, 0, WSAETIMEDOUT};
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    unsigned char request[PACKET_SIZE] = {0x23};  // LI 0, version 4, mode 3
    FillCookie(request + 40);
    const ULONGLONG t1 = NowTicks();
    if (s == INVALID_SOCKET ||
        sendto(s, reinterpret_cast<const char*>(request), PACKET_SIZE, 0, reinterpret_cast<const sockaddr*>(&server),
               sizeof server) != PACKET_SIZE) {
        result = {QUERY_SOCKET_ERROR, 0, static_cast<DWORD>(WSAGetLastError())};
    } else {
        for (;;) {
            LONG left = static_cast<LONG>(deadline - GetTickCount());
            if (left <= 0)
                break;
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(s, &ready);
            timeval tv = {left / 1000, (left % 1000) * 1000};
            int n = select(0, &ready, nullptr, nullptr, &tv);
            if (n == SOCKET_ERROR) {
                result = {QUERY_SOCKET_ERROR, 0, static_cast<DWORD>(WSAGetLastError())};
                break;
            }
            if (n == 0)
                continue;
            unsigned char reply[68];
            sockaddr_in from = {};
            int fromLen = sizeof from;
            int got = recvfrom(s, reinterpret_cast<char*>(reply), sizeof reply, 0, reinterpret_cast<sockaddr*>(&from),
                               &fromLen);
            const ULONGLONG t4 = NowTicks();
            if (got == SOCKET_ERROR) {
                DWORD err = WSAGetLastError();
                if (err == WSAEMSGSIZE)
                    continue;
                result = {QUERY_SOCKET_ERROR, 0, err};
                break;
            }
            if (from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port || got < PACKET_SIZE)
                continue;
            const int li = reply[0] >> 6, version = (reply[0] >> 3) & 7, mode = reply[0] & 7, stratum = reply[1];
            if (mode != 4 || (version != 3 && version != 4) || memcmp(reply + 24, request + 40, 8) != 0)
                continue;
            if (stratum == 0) {
                if (memcmp(reply + 12, "RATE", 4) == 0)
                    result = {QUERY_RATE, 0, 0};
                else if (memcmp(reply + 12, "DENY", 4) == 0 || memcmp(reply + 12, "RSTR", 4) == 0)
                    result = {QUERY_DENIED, 0, 0};
                else
                    result = {QUERY_UNSYNCHRONIZED, 0, 0};
                break;
            }
            if (li == 3 || stratum > 15) {
                result = {QUERY_UNSYNCHRONIZED, 0, 0};
                break;
            }
            const ULONGLONG t3raw = ReadBig64(reply + 40);
            if (t3raw == 0)
                continue;
            const LONGLONG t2 = static_cast<LONGLONG>(NtpToTicks(ReadBig64(reply + 32)));
            const LONGLONG t3 = static_cast<LONGLONG>(NtpToTicks(t3raw));
            const LONGLONG offset = ((t2 - static_cast<LONGLONG>(t1)) + (t3 - static_cast<LONGLONG>(t4))) / 2;
            const ULONGLONG now = NowTicks() + offset - SECONDS_1601_TO_1900_ * TICKS_PER_SECOND_;
            result.outcome = QUERY_OK;
            result.seconds = static_cast<DWORD>(now / TICKS_PER_SECOND_);
            result.errorCode = 0;
            result.milliseconds = static_cast<WORD>((now % TICKS_PER_SECOND_) / 10000);
            break;
        }
    }
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return result;
}
