// The tests' own time server, and the ways it can be told to behave.
#include "fake_time_server.h"

#include "time_convert.h"
#include "tiqora_config.h"
#include "wait_for.h"

FakeTimeServer::FakeTimeServer(Handler handler, int backlog, bool acceptNothing)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL reuse = TRUE;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(TIME_PORT);
    addr.sin_addr.s_addr = inet_addr(TIME_SERVER_ADDR);
    // Non-blocking: a connection that select saw and that is gone by the accept leaves
    // the thread free to see whether to stop, rather than waiting for the next one.
    u_long nonBlocking = 1;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, backlog) != 0 || ioctlsocket(listener_, FIONBIO, &nonBlocking) != 0) {
        fprintf(stderr, "fake time server: cannot listen on port %d: %d\n", TIME_PORT, WSAGetLastError());
        abort();
    }
    thread_ = std::thread(&FakeTimeServer::Run, this, std::move(handler), acceptNothing);
}

FakeTimeServer::~FakeTimeServer()
{
    stop_ = true;
    thread_.join();
    closesocket(listener_);
    WSACleanup();
}

void FakeTimeServer::Run(Handler handler, bool acceptNothing)
{
    while (!stop_) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener_, &ready);
        timeval tv = {0, 20000};  // wakes now and then to see whether to stop
        if (acceptNothing || select(0, &ready, nullptr, nullptr, &tv) <= 0) {
            if (acceptNothing)
                Sleep(20);
            continue;
        }
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        // A socket takes its listener's mode: the handlers' sends and reads block, as a
        // server's would.
        u_long blocking = 0;
        ioctlsocket(client, FIONBIO, &blocking);
        ++accepted_;
        handler(client);
        closesocket(client);
        ++served_;
    }
}

bool FakeTimeServer::WaitServed(int n, DWORD timeoutMs) const
{
    return WaitFor([this, n] { return served_ >= n; }, timeoutMs, 5);
}

bool FakeTimeServer::WaitAccepted(int n, DWORD timeoutMs) const
{
    return WaitFor([this, n] { return accepted_ >= n; }, timeoutMs, 5);
}

FakeTimeServer::Handler Script(std::vector<ServerStep> steps, ServerEnding ending)
{
    return [steps, ending](SOCKET client) {
        for (const ServerStep& step : steps) {
            Sleep(step.delayMs);
            send(client, step.bytes.data(), static_cast<int>(step.bytes.size()), step.urgent ? MSG_OOB : 0);
        }
        if (ending == END_RESET) {
            linger hard = {1, 0};  // a zero linger time makes closesocket send RST
            setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        } else if (ending == END_HOLD) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(client, &ready);
            timeval tv = {10, 0};
            char byte;
            if (select(0, &ready, nullptr, nullptr, &tv) > 0)
                recv(client, &byte, 1, 0);
        }
    };
}

FakeTimeServer::Handler Answer(std::function<uint32_t()> count)
{
    return [count](SOCKET client) {
        std::string reply = BigEndian(count());
        send(client, reply.data(), static_cast<int>(reply.size()), 0);
    };
}

FakeTimeServer::Handler AnswerWhile(const std::atomic<bool>& giveTime, FakeTimeServer::Handler answer)
{
    return [&giveTime, answer](SOCKET client) {
        if (giveTime)
            answer(client);
    };
}

FakeTimeServer::Handler AnswerEarlyInASecond(std::function<void(uint32_t)> sent)
{
    return [sent](SOCKET client) {
        SYSTEMTIME now;
        GetSystemTime(&now);
        // Late in a second, the next is waited for: less than a second, inside the
        // query's bound.
        if (now.wMilliseconds > EARLY_IN_A_SECOND_MS)
            Sleep(1000 - now.wMilliseconds + 5);
        uint32_t count = NowAsServerCount();
        std::string reply = BigEndian(count);
        send(client, reply.data(), static_cast<int>(reply.size()), 0);
        if (sent)
            sent(count);
    };
}

std::string BigEndian(uint32_t count)
{
    return {static_cast<char>(count >> 24), static_cast<char>(count >> 16),
            static_cast<char>(count >> 8), static_cast<char>(count)};
}

uint32_t NowAsServerCount(bool toNearest)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (toNearest)
        ticks += TICKS_PER_SECOND / 2;
    return static_cast<uint32_t>(ticks / TICKS_PER_SECOND - SECONDS_1601_TO_1900);
}

std::vector<SOCKET> FillListenQueue()
{
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(TIME_PORT);
        addr.sin_addr.s_addr = inet_addr(TIME_SERVER_ADDR);
        connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(s);
    }
    // The queue is full once one of them has its connection: a backlog of 0 holds one.
    fd_set connected;
    FD_ZERO(&connected);
    for (SOCKET s : fillers)
        FD_SET(s, &connected);
    timeval tv = {10, 0};
    if (select(0, nullptr, &connected, nullptr, &tv) <= 0)
        fprintf(stderr, "fake time server: no connection of the fillers completed\n");
    return fillers;
}
