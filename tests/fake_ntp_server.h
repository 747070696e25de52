#pragma once
// An NTP server for the tests: UDP on 127.0.0.1 (or ::1) and the tests' own port, in a
// thread of its own. A test's handler answers each request: it builds each reply from the request
// (the cookie echoed or not, each field as the test chooses) and sends it from the
// server's own port, or from another as a forger would. (Not from another address: Wine
// binds a UDP socket for any loopback address to all addresses, and its datagrams come
// from 127.0.0.1.)
#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server_address.h"

// Where a datagram comes from: the server itself, or a forger beside it.
enum NtpSender {
    FROM_SERVER,
    FROM_OTHER_PORT,  // the server's address, the port after the server's
};

// Where it listens, for the family: 127.0.0.1 or ::1, at the tests' own port (or another).
ServerAddress FakeNtpServerAddress(int family = AF_INET, u_short port = TEST_NTP_PORT);

class FakeNtpServer {
public:
    // Sends bytes to the client that asked, from the sender given.
    using Send = std::function<void(NtpSender from, const std::string& bytes)>;
    // Answers one request; received is the server's clock when it came (FILETIME ticks).
    using Handler = std::function<void(const std::string& request, ULONGLONG received, const Send& send)>;

    explicit FakeNtpServer(Handler handler, int family = AF_INET);
    ~FakeNtpServer();
    FakeNtpServer(const FakeNtpServer&) = delete;
    FakeNtpServer& operator=(const FakeNtpServer&) = delete;

    // Waits until the handler has returned for n requests in all; false on time-out.
    bool WaitServed(int n, DWORD timeoutMs) const;
    // Every request so far, as it came.
    std::vector<std::string> Requests() const;

private:
    void Run(Handler handler);

    SOCKET server_ = INVALID_SOCKET;
    SOCKET otherPort_ = INVALID_SOCKET;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The fields of one reply; each defaults to that of a good reply from a stratum 2 server.
enum NtpOriginate {
    ORIGINATE_COOKIE,       // the request's transmit timestamp, as a server copies it
    ORIGINATE_WRONG_COOKIE, // the cookie with its lowest bit flipped
};
struct NtpReplyFields {
    int leap = 0;
    int version = 4;
    int mode = 4;
    int stratum = 2;
    const char* referenceId = "GPS";  // four bytes, 0-padded: a kiss code at stratum 0
    NtpOriginate originate = ORIGINATE_COOKIE;
    bool receiveZero = false;
    bool transmitZero = false;
    DWORD rootDelayMs = 0;       // the server's own round trip to its reference...
    DWORD rootDispersionMs = 0;  // ...and its error budget besides
    // Moves the transmit timestamp by this much (negative: earlier), as a server would
    // whose stamps do not hold: one that claims to have held the request longer than the
    // round took, or to have answered before it was asked.
    LONGLONG transmitShiftMs = 0;
    int size = 48;  // shorter cuts the header; longer adds zero bytes (an authenticator's room)
};

// The bytes of a reply to the request from a server whose clock is aheadMs ahead of this
// machine's (negative: behind): its receive timestamp is received and its transmit
// timestamp transmitted (this machine's clock then, in FILETIME ticks), each on its clock.
std::string BuildNtpReply(const std::string& request, const NtpReplyFields& fields, LONGLONG aheadMs,
                          ULONGLONG received, ULONGLONG transmitted);

// One reply of a scripted server: after delayMs (counted from the one before, or from
// the request), these fields, from that sender, on a clock aheadMs ahead. pathMs plays a
// path that slow each way: the request reaches the server's clock that long after it came,
// and the reply leaves that long after its transmit timestamp.
struct NtpScriptStep {
    DWORD delayMs;
    NtpSender from;
    NtpReplyFields fields;
    LONGLONG aheadMs;
    DWORD pathMs = 0;
};
// A handler that answers each request with the steps, in order.
FakeNtpServer::Handler NtpScript(std::vector<NtpScriptStep> steps);

// This machine's clock now, in FILETIME ticks.
ULONGLONG NowTicks();
