// The SNTP request's bytes, and the checks that a datagram passes before it counts as the
// server's answer.
#include "ntp_packet.h"

namespace {

// Byte offsets in the header (RFC 4330, section 4).
const int LI_VN_MODE = 0;
const int STRATUM = 1;
const int ROOT_DELAY = 4;
const int ROOT_DISPERSION = 8;
const int REFERENCE_ID = 12;
const int ORIGINATE = 24;
const int RECEIVE = 32;
const int TRANSMIT = 40;

const int MODE_CLIENT = 3;
const int MODE_SERVER = 4;
const int VERSION = 4;
const int LEAP_ALARM = 3;  // the server's clock is not synchronized
const BYTE STRATUM_KISS = 0;
const BYTE STRATUM_LAST = 15;  // 16 and above: unsynchronized, or reserved

NtpTimestamp ReadTimestamp(const BYTE* at)
{
    NtpTimestamp t = 0;
    for (int i = 0; i < 8; ++i)
        t = (t << 8) | at[i];
    return t;
}

// A field in NTP's short format: seconds in 16.16 fixed point, unsigned.
DWORD ReadShort(const BYTE* at)
{
    return static_cast<DWORD>(at[0]) << 24 | static_cast<DWORD>(at[1]) << 16 | static_cast<DWORD>(at[2]) << 8 | at[3];
}

// Root delay / 2 + root dispersion, in units of 2^-16 s.
ULONGLONG RootDistance(const BYTE* datagram)
{
    return ReadShort(datagram + ROOT_DELAY) / 2 + static_cast<ULONGLONG>(ReadShort(datagram + ROOT_DISPERSION));
}

bool IsKissCode(const BYTE* at, const char (&code)[5])
{
    for (int i = 0; i < 4; ++i)
        if (at[i] != static_cast<BYTE>(code[i]))
            return false;
    return true;
}

}  // namespace

void BuildSntpRequest(NtpTimestamp cookie, BYTE (&request)[NTP_PACKET_SIZE])
{
    ZeroMemory(request, sizeof request);
    request[LI_VN_MODE] = static_cast<BYTE>(VERSION << 3 | MODE_CLIENT);
    for (int i = 0; i < 8; ++i)
        request[TRANSMIT + i] = static_cast<BYTE>(cookie >> (56 - 8 * i));
}

SntpReplyKind JudgeSntpReply(const ServerAddress& from, const BYTE* datagram, int size, const ServerAddress& server,
                             NtpTimestamp cookie, SntpServerTimes& times)
{
    if (!IsSameEndpoint(from, server))
        return SNTP_NOT_A_REPLY;
    if (size < NTP_PACKET_SIZE)
        return SNTP_NOT_A_REPLY;
    const int leap = datagram[LI_VN_MODE] >> 6;
    const int version = (datagram[LI_VN_MODE] >> 3) & 7;
    const int mode = datagram[LI_VN_MODE] & 7;
    if (mode != MODE_SERVER || (version != 3 && version != 4))
        return SNTP_NOT_A_REPLY;
    // Whatever else it says, a datagram without our cookie answers no request of ours:
    // were a kiss-o'-death without it heeded, anyone could silence this client.
    if (ReadTimestamp(datagram + ORIGINATE) != cookie)
        return SNTP_NOT_A_REPLY;

    const BYTE stratum = datagram[STRATUM];
    // A kiss-o'-death carries leap indicator 3 as well: its code says more.
    if (stratum == STRATUM_KISS) {
        const BYTE* code = datagram + REFERENCE_ID;
        if (IsKissCode(code, "DENY") || IsKissCode(code, "RSTR"))
            return SNTP_DENIED;
        if (IsKissCode(code, "RATE"))
            return SNTP_RATE;
        return SNTP_UNSYNCHRONIZED;
    }
    // Our cookie: the server's answer, and none better will come from it.
    if (leap == LEAP_ALARM || stratum > STRATUM_LAST)
        return SNTP_UNSYNCHRONIZED;
    if (RootDistance(datagram) > (static_cast<ULONGLONG>(MAX_ROOT_DISTANCE_MS) << 16) / 1000)
        return SNTP_UNSYNCHRONIZED;
    const NtpTimestamp receive = ReadTimestamp(datagram + RECEIVE);
    const NtpTimestamp transmit = ReadTimestamp(datagram + TRANSMIT);
    if (receive == 0 || transmit == 0)
        return SNTP_NO_TIME;
    times = {receive, transmit};
    return SNTP_TIME;
}
