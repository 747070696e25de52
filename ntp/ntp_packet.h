#pragma once
// The SNTP client's packets (RFC 4330): the request it sends, and what a datagram that
// comes back may be taken for.
#include <winsock2.h>

#include "../nettime/server_address.h"
#include "ntp_time.h"

// An NTP header without extension fields or authenticator; replies may carry more.
const int NTP_PACKET_SIZE = 48;

// A client request: version 4, mode 3, every field 0 but the transmit timestamp, which
// holds the cookie. A server copies the request's transmit timestamp into its reply's
// originate timestamp: a random cookie there, not our clock, is what ties a reply to this
// request and no other, and tells the server nothing of our clock.
void BuildSntpRequest(NtpTimestamp cookie, BYTE (&request)[NTP_PACKET_SIZE]);

// What a datagram that came to the client is.
enum SntpReplyKind {
    SNTP_NOT_A_REPLY,      // no answer to this request, or one that gives nothing: dropped
    SNTP_TIME,             // a server's time: receive and transmit timestamps
    SNTP_DENIED,           // kiss-o'-death DENY or RSTR
    SNTP_RATE,             // kiss-o'-death RATE
    SNTP_UNSYNCHRONIZED,   // no time to give: leap indicator 3, any other kiss code, stratum 16
                           // or more, or a clock too far from its reference (root distance)
    SNTP_NO_TIME,          // an answer whose receive or transmit timestamp is 0: no time in it
};

// The farthest the server's clock may be from the reference it follows, as the server
// reckons it (root delay / 2 + root dispersion), for its time to be taken: one second, as
// RFC 5905's MAXDIST and RFC 4330's "cozy" bound have it. The program sets the clock to the
// millisecond; a server that cannot vouch for its own second is no time to set it to.
const DWORD MAX_ROOT_DISTANCE_MS = 1000;

// The server's two timestamps of a reply that gives its time.
struct SntpServerTimes {
    NtpTimestamp receive;   // T2: when the request reached the server
    NtpTimestamp transmit;  // T3: when the reply left it
};

// Judges a datagram of size bytes that came from the address from, against the address
// of the server we asked and the cookie of our request. Only an answer to our request counts, whatever
// it says: from the server's address and port, at least 48 bytes, mode 4 (server),
// version 3 or 4, and the cookie as its originate timestamp. An answer gives the time
// only with stratum 1 to 15, a root distance within MAX_ROOT_DISTANCE_MS, and receive and
// transmit timestamps that are not 0; any other answer is the server's word that it has
// none. times is written only for SNTP_TIME.
SntpReplyKind JudgeSntpReply(const ServerAddress& from, const BYTE* datagram, int size, const ServerAddress& server,
                             NtpTimestamp cookie, SntpServerTimes& times);
