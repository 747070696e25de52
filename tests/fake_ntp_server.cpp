// The tests' own NTP server, and the replies it can be told to send.
#include "fake_ntp_server.h"

#include <cstdio>
#include <cstdlib>

#include "time_convert.h"
#include "wait_for.h"

namespace {

SOCKET BoundUdpSocket(int family, u_short port)
{
    const ServerAddress addr = FakeNtpServerAddress(family, port);
    SOCKET s = socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET || bind(s, &addr.any, AddressLength(addr)) != 0) {
        fprintf(stderr, "fake NTP server: cannot bind port %u of family %d: %d\n", port, family, WSAGetLastError());
        abort();
    }
    return s;
}

// The test's own reckoning of an NTP timestamp, apart from the code under test: seconds
// since 1900 and the fraction in 2^-32 s, from FILETIME ticks.
ULONGLONG TicksToNtp(ULONGLONG ticks)
{
    ULONGLONG seconds = ticks / TICKS_PER_SECOND - SECONDS_1601_TO_1900;
    ULONGLONG fraction = (ticks % TICKS_PER_SECOND << 32) / TICKS_PER_SECOND;
    return (seconds << 32) | fraction;
}

void PutTimestamp(std::string& packet, size_t at, ULONGLONG t)
{
    for (int i = 0; i < 8; ++i)
        packet[at + i] = static_cast<char>(t >> (56 - 8 * i));
}

// NTP's short format, 16.16 fixed-point seconds, from milliseconds.
void PutShort(std::string& packet, size_t at, DWORD ms)
{
    const DWORD v = static_cast<DWORD>((static_cast<ULONGLONG>(ms) << 16) / 1000);
    for (int i = 0; i < 4; ++i)
        packet[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

ULONGLONG GetTimestamp(const std::string& packet, size_t at)
{
    ULONGLONG t = 0;
    for (int i = 0; i < 8; ++i)
        t = (t << 8) | static_cast<unsigned char>(packet[at + i]);
    return t;
}

}  // namespace

ServerAddress FakeNtpServerAddress(int family, u_short port)
{
    if (family != AF_INET6)
        return Ipv4ServerAddress("127.0.0.1", port);
    ServerAddress addr = {};
    addr.v6.sin6_family = AF_INET6;
    addr.v6.sin6_port = htons(port);
    addr.v6.sin6_addr.s6_addr[15] = 1;  // ::1
    return addr;
}

FakeNtpServer::FakeNtpServer(Handler handler, int family)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    server_ = BoundUdpSocket(family, TEST_NTP_PORT);
    otherPort_ = BoundUdpSocket(family, TEST_NTP_PORT + 1);
    thread_ = std::thread(&FakeNtpServer::Run, this, std::move(handler));
}

FakeNtpServer::~FakeNtpServer()
{
    stop_ = true;
    thread_.join();
    closesocket(server_);
    closesocket(otherPort_);
    WSACleanup();
}

void FakeNtpServer::Run(Handler handler)
{
    while (!stop_) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(server_, &ready);
        timeval tv = {0, 20000};  // wakes now and then to see whether to stop
        if (select(0, &ready, nullptr, nullptr, &tv) <= 0)
            continue;
        char buffer[1024];
        ServerAddress client = {};
        int clientSize = sizeof client;
        int n = recvfrom(server_, buffer, sizeof buffer, 0, &client.any, &clientSize);
        ULONGLONG received = NowTicks();
        if (n < 0)
            continue;  // an ICMP error of an earlier reply, say
        std::string request(buffer, n);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        handler(request, received, [this, client](NtpSender from, const std::string& bytes) {
            SOCKET s = from == FROM_SERVER ? server_ : otherPort_;
            sendto(s, bytes.data(), static_cast<int>(bytes.size()), 0, &client.any, AddressLength(client));
        });
        ++served_;
    }
}

bool FakeNtpServer::WaitServed(int n, DWORD timeoutMs) const
{
    return WaitFor([this, n] { return served_ >= n; }, timeoutMs, 5);
}

std::vector<std::string> FakeNtpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string BuildNtpReply(const std::string& request, const NtpReplyFields& fields, LONGLONG aheadMs,
                          ULONGLONG received, ULONGLONG transmitted)
{
    std::string reply(48, '\0');
    reply[0] = static_cast<char>(fields.leap << 6 | fields.version << 3 | fields.mode);
    reply[1] = static_cast<char>(fields.stratum);
    reply[2] = 6;    // poll: 64 s
    reply[3] = -20;  // precision: about a microsecond
    PutShort(reply, 4, fields.rootDelayMs);
    PutShort(reply, 8, fields.rootDispersionMs);
    for (int i = 0; i < 4 && fields.referenceId[i]; ++i)
        reply[12 + i] = fields.referenceId[i];
    const LONGLONG ahead = aheadMs * 10000;
    PutTimestamp(reply, 16, TicksToNtp(received + ahead - 16 * TICKS_PER_SECOND));  // reference: a while ago
    ULONGLONG cookie = request.size() >= 48 ? GetTimestamp(request, 40) : 0;
    PutTimestamp(reply, 24, fields.originate == ORIGINATE_COOKIE ? cookie : cookie ^ 1);
    PutTimestamp(reply, 32, fields.receiveZero ? 0 : TicksToNtp(received + ahead));
    const LONGLONG shift = fields.transmitShiftMs * 10000;
    PutTimestamp(reply, 40, fields.transmitZero ? 0 : TicksToNtp(transmitted + ahead + shift));
    reply.resize(fields.size, '\0');
    return reply;
}

FakeNtpServer::Handler NtpScript(std::vector<NtpScriptStep> steps)
{
    return [steps](const std::string& request, ULONGLONG received, const FakeNtpServer::Send& send) {
        for (const NtpScriptStep& step : steps) {
            Sleep(step.delayMs);
            const ULONGLONG path = step.pathMs * 10000ULL;
            const ULONGLONG arrived = received + path;
            while (NowTicks() < arrived)
                Sleep(1);
            const ULONGLONG transmitted = NowTicks();
            std::string reply = BuildNtpReply(request, step.fields, step.aheadMs, arrived, transmitted);
            while (NowTicks() < transmitted + path)
                Sleep(1);
            send(step.from, reply);
        }
    };
}

ULONGLONG NowTicks()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
