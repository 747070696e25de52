#pragma once
// Servers that take the programs' requests and never answer, and what reached each: one
// that accepts and says nothing, one whose queue is full so that no connect completes,
// and an NTP server that takes every datagram and replies to none. The silent-server
// tests and the benchmark of the window under a silent server ask the same three.
#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "fake_ntp_server.h"
#include "fake_time_server.h"

class Silence {
public:
    virtual ~Silence() = default;
    // Requests so far: connections, or datagrams.
    virtual int Requests() const = 0;
    // Whether a request of the program's is still waited for at the server (a connection
    // it has not closed), where the server can tell: false where it cannot.
    virtual bool AQueryWaits() const { return false; }
};

// Accepts each connection and sends nothing, until the program closes it.
class AcceptsAndSaysNothing : public Silence {
public:
    int Requests() const override { return server_.Accepted(); }
    bool AQueryWaits() const override { return server_.Served() < server_.Accepted(); }

private:
    FakeTimeServer server_{Script({}, END_HOLD)};
};

// A listener whose queue is full: no connection to it completes, and nothing reaches it to
// be counted. Each of the program's attempts is a socket of its own in SYN-SENT, which
// Linux lists in /proc/net/tcp (through drive Z:): the attempts are the local ports seen
// so, but for the queue's own fillers', looked for every 20 ms.
class NeverCompletesTheConnect : public Silence {
public:
    NeverCompletesTheConnect();
    ~NeverCompletesTheConnect() override;
    int Requests() const override;

private:
    void Look();

    FakeTimeServer server_{Script({}, END_CLOSE), 0, true};
    std::vector<SOCKET> fillers_ = FillListenQueue();
    std::set<unsigned> ours_;
    mutable std::mutex mutex_;
    std::set<unsigned> attempts_;
    std::atomic<bool> stop_{false};
    std::thread watch_;
};

// Takes every datagram and answers none.
class NeverReplies : public Silence {
public:
    int Requests() const override { return static_cast<int>(server_.Requests().size()); }

private:
    FakeNtpServer server_{[](const std::string&, ULONGLONG, const FakeNtpServer::Send&) {}};
};
