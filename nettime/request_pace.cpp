// The pace of the requests to the server, and the answers between them.
#include "request_pace.h"

#include "time_source.h"

namespace {

struct RequestPace {
    bool asked;              // a request has been made
    DWORD askedAt;           // the tick count when the last one ended
    DWORD intervalMs;        // the least time from then to the next
    bool refused;            // DENY or RSTR: never again
    bool haveReply;
    TimeQueryResult reply;   // the last good reply, as it stood...
    DWORD replyAt;           // ...at this tick count
    bool haveFailure;
    TimeQueryResult failure; // the last failed request's outcome
};

const wchar_t PACE_PROP[] = L"Tiqora.RequestPace";

RequestPace* PaceOf(HWND dialog)
{
    if (RequestPace* pace = static_cast<RequestPace*>(GetPropW(dialog, PACE_PROP)))
        return pace;
    RequestPace* pace = static_cast<RequestPace*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(RequestPace)));
    if (!pace)
        return nullptr;
    pace->intervalMs = MinimumRequestIntervalMs();
    if (!SetPropW(dialog, PACE_PROP, pace)) {
        HeapFree(GetProcessHeap(), 0, pace);
        return nullptr;
    }
    return pace;
}

// The reply advanced by the milliseconds gone since it came; a count past 2^32 wraps, as
// the server's own would.
TimeQueryResult Advanced(const TimeQueryResult& reply, DWORD elapsedMs)
{
    const ULONGLONG ms = static_cast<ULONGLONG>(reply.seconds) * 1000 + reply.milliseconds + elapsedMs;
    TimeQueryResult now = reply;
    now.seconds = static_cast<DWORD>(ms / 1000);
    now.milliseconds = static_cast<WORD>(ms % 1000);
    return now;
}

}  // namespace

TimeQueryResult PacedNetworkTime(HWND dialog)
{
    RequestPace* pace = PaceOf(dialog);
    if (!pace)
        return {QUERY_SOCKET_ERROR, 0, ERROR_NOT_ENOUGH_MEMORY};
    const DWORD now = GetTickCount();
    if (!pace->refused && (!pace->asked || now - pace->askedAt >= pace->intervalMs)) {
        TimeQueryResult result = QueryTimeSource(dialog);
        // From the request's end: the next one comes at least an interval after this
        // one reached the server.
        pace->asked = true;
        pace->askedAt = GetTickCount();
        if (result.outcome == QUERY_OK) {
            pace->reply = result;
            pace->replyAt = pace->askedAt;
            pace->haveReply = true;
        } else {
            pace->failure = result;
            pace->haveFailure = true;
            if (result.outcome == QUERY_RATE)
                pace->intervalMs = pace->intervalMs > LONGEST_INTERVAL_MS / 2 ? LONGEST_INTERVAL_MS : pace->intervalMs * 2;
            else if (result.outcome == QUERY_DENIED)
                pace->refused = true;
        }
        return result;
    }
    // Between requests there has been a reply, a failure, or both.
    if (pace->haveReply && (now - pace->replyAt <= REPLY_LIFETIME_MS || !pace->haveFailure))
        return Advanced(pace->reply, now - pace->replyAt);
    return pace->failure;
}

void EndRequestPace(HWND dialog)
{
    if (RequestPace* pace = static_cast<RequestPace*>(RemovePropW(dialog, PACE_PROP)))
        HeapFree(GetProcessHeap(), 0, pace);
}
