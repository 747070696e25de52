// NTP as the network time's source: the compiled-in server, a DNS name or an address of
// either family, asked as the request pace allows. A name is looked up on a thread of its
// own (name_lookup.h), which wakes the rounds' event once it has answered, so that the
// dialog's thread never waits on a resolver with no deadline. Every address of the name,
// IPv4 and IPv6 in the system's order, is tried in turn; once all have failed the name is
// looked up again, and so it is before a request once its addresses are older than
// ADDRESS_MAX_AGE_MS.
#include <winsock2.h>

#include "../nettime/socket_round.h"
#include "../nettime/time_source.h"
#include "elapsed_clock.h"
#include "name_lookup.h"
#include "request_pace.h"
#include "sntp_query.h"
#include "tiqora_config.h"

namespace {

const wchar_t SOURCE_CLASS[] = L"Tiqora.NtpSource";
// On the dialog: the source's window, which holds its state and is owned by the dialog,
// so that it goes when the dialog does.
const wchar_t SOURCE_PROP[] = L"Tiqora.NtpSource";
// The addresses of a name that are kept; a pool's name gives four or so of each family.
const int MOST_ADDRESSES = 16;

struct NtpSource {
    HWND window;
    bool socketLibrary;  // held for the dialog's life: the lookups, and every round
    bool ended;          // the dialog is closing: no request any more
    bool isName;         // the server is a name, not an address
    ServerAddress addresses[MOST_ADDRESSES];
    int addressCount;    // 0: none known, or all have failed since the last lookup
    int next;            // the address that the next round asks
    ULONGLONG addressesAt;  // the elapsed time of the lookup that gave them
    NameLookup* lookup;  // the lookup under way, or answered and not yet taken; or null
    DWORD lookupError;   // why the last lookup gave no address
    bool haveTools;
    SntpTools tools;     // what each round needs of the system, found once
    RequestPace pace;
};

NtpSource* SourceOfWindow(HWND window)
{
    return reinterpret_cast<NtpSource*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Starts a lookup of the name, unless one is under way. It wakes the rounds' event.
void StartLookup(NtpSource* source)
{
    if (source->lookup || !source->haveTools)
        return;
    DWORD error = 0;
    source->lookup = StartNameLookup(NTP_SERVER, NTP_PORT, source->tools.wake, &error);
    if (!source->lookup)
        source->lookupError = error;
}

// Takes the lookup's answer, if it is in: its addresses in place of the old ones, from the
// first; where it gave none, the old ones stay (a renewal that failed) and its code is
// kept. Either way the addresses count as fresh from now: a failed renewal is tried again
// only after ADDRESS_MAX_AGE_MS.
void TakeLookupAnswer(NtpSource* source)
{
    if (!source->lookup || !IsLookupAnswered(source->lookup))
        return;
    ServerAddress found[MOST_ADDRESSES];
    DWORD error = 0;
    const int n = LookupAddresses(source->lookup, found, MOST_ADDRESSES, &error);
    EndNameLookup(source->lookup);
    source->lookup = nullptr;
    source->addressesAt = ElapsedTicks();
    if (n == 0) {
        source->lookupError = error;
        return;
    }
    for (int i = 0; i < n; ++i)
        source->addresses[i] = found[i];
    source->addressCount = n;
    source->next = 0;
    source->lookupError = 0;
}

// Whether the addresses are old enough to be looked up again before a request.
bool AddressesAreOld(const NtpSource* source, ULONGLONG now)
{
    return source->isName &&
           TicksGone(source->addressesAt, now) > static_cast<ULONGLONG>(ADDRESS_MAX_AGE_MS) * ELAPSED_TICKS_PER_MS;
}

LRESULT CALLBACK SourceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NtpSource* source = SourceOfWindow(window);
    if (message == WM_NCDESTROY && source) {
        // A lookup still under way keeps its memory until it answers.
        if (source->lookup)
            EndNameLookup(source->lookup);
        if (source->haveTools)
            EndSntpTools(&source->tools);
        if (source->socketLibrary)
            EndSocketLibrary();
        RemovePropW(GetWindow(window, GW_OWNER), SOURCE_PROP);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        HeapFree(GetProcessHeap(), 0, source);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The dialog's source, or null where none has been made.
NtpSource* SourceOfDialog(HWND dialog)
{
    HWND window = static_cast<HWND>(GetPropW(dialog, SOURCE_PROP));
    return window ? SourceOfWindow(window) : nullptr;
}

// Makes the dialog's source: its window, the round's tools, and the lookup of a name,
// which it starts without waiting for it. Null when the platform cannot make the window.
NtpSource* MakeSourceForDialog(HWND dialog)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW cls = {};
    cls.lpfnWndProc = SourceWindowProc;
    cls.hInstance = instance;
    cls.lpszClassName = SOURCE_CLASS;
    RegisterClassW(&cls);  // fails once it is there, which is all it must be
    NtpSource* source = static_cast<NtpSource*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(NtpSource)));
    if (!source)
        return nullptr;
    // A popup that never shows, owned by the dialog: it goes with it.
    source->window = CreateWindowExW(0, SOURCE_CLASS, L"", WS_POPUP, 0, 0, 0, 0, dialog, nullptr, instance, nullptr);
    if (!source->window) {
        HeapFree(GetProcessHeap(), 0, source);
        return nullptr;
    }
    SetWindowLongPtrW(source->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(source));
    SetPropW(dialog, SOURCE_PROP, source->window);
    // Should they not be had now, the first query tries again.
    source->haveTools = MakeSntpTools(&source->tools) == 0;
    // Held, so that each round's start and end of the library are a count's: the library's
    // own would cost a third of a round (Wine sets its socket layer up and down each time).
    source->socketLibrary = StartSocketLibrary() == 0;
    // An address needs no lookup.
    if (ParseAddressLiteral(NTP_SERVER, NTP_PORT, &source->addresses[0])) {
        source->addressCount = 1;
    } else {
        source->isName = true;
        StartLookup(source);
    }
    return source;
}

// Waits for the answer of the lookup under way until the deadline, the dialog's messages
// dispatched meanwhile, and takes it; the lookup itself goes on past the deadline, and its
// answer serves a later query.
void WaitForLookup(NtpSource* source, HWND dialog, DWORD deadline)
{
    const QueryWait wait = {dialog, source->tools.wake, deadline};
    while (source->lookup && !IsLookupAnswered(source->lookup) && !source->ended) {
        if (WaitPumping(wait, TimeLeft(deadline)) != WAIT_WOKEN)
            break;
    }
    TakeLookupAnswer(source);
}

// What a query ends with when the dialog closed while it waited.
const TimeQueryResult ABANDONED = {QUERY_SOCKET_ERROR, 0, WSAEINTR};

// What AskServer gives: the round's answer, and whether the pace counts the query: one
// that sent a request does, and so does one whose lookup gave no address, which backs the
// refresh off as a server that does not answer would (a resolver that never answers would
// otherwise hold the window for the bound at every tick); one whose lookup answered too
// late for a reply does not, since the next query can ask at once.
struct ServerAnswer {
    SntpAnswer answer;
    bool counts;
};

ServerAnswer NoAddress(const NtpSource* source)
{
    DWORD code = source->lookupError ? source->lookupError : static_cast<DWORD>(WSANO_DATA);
    if (source->lookup)
        code = WSAETIMEDOUT;  // still under way at the bound
    return {{{QUERY_NO_ADDRESS, 0, code}, 0}, true};
}

// The deadline less a reply's time: how long a lookup of a name that has addresses
// already may be waited for.
DWORD ReplyTimeBefore(DWORD deadline)
{
    return deadline - LEAST_REPLY_TIME_MS;
}

// One query: the name's addresses, then a round with each in turn from the one due, until
// one gives the time, the server says something of itself, or too little is left of the
// bound for another reply. A failed round moves the source on to the next address; once
// every address has failed the name is looked up again, and its answer serves the next
// query.
ServerAnswer AskServer(NtpSource* source, HWND dialog)
{
    const DWORD deadline = QueryDeadline();
    // An answer that came since the last query.
    TakeLookupAnswer(source);
    if (source->addressCount == 0) {
        // A lookup that failed is tried again now.
        StartLookup(source);
        WaitForLookup(source, dialog, deadline);
        if (source->ended)
            return {{ABANDONED, 0}, false};
        if (source->addressCount == 0)
            return NoAddress(source);
        // An answer that came too late for a reply: the name's time-out, and nothing is
        // sent. Its addresses serve the next query at once.
        if (TimeLeft(deadline) < LEAST_REPLY_TIME_MS)
            return {{{QUERY_NO_ADDRESS, 0, WSAETIMEDOUT}, 0}, false};
    } else if (!source->lookup && AddressesAreOld(source, ElapsedTicks())) {
        // Looked up anew, and waited for only as long as it leaves a reply its time, by
        // this query alone: the old addresses serve where it has not answered by then, or
        // gave none, and its answer, when it comes, serves a later query.
        StartLookup(source);
        WaitForLookup(source, dialog, ReplyTimeBefore(deadline));
        if (source->ended)
            return {{ABANDONED, 0}, false};
    }
    for (;;) {
        const SntpAnswer answer = QuerySntpServer(source->tools, source->addresses[source->next], dialog, deadline);
        if (answer.result.outcome == QUERY_OK || source->ended)
            return {answer, true};
        if (++source->next >= source->addressCount) {
            source->next = 0;
            if (source->isName) {
                source->addressCount = 0;
                StartLookup(source);
            }
            return {answer, true};
        }
        // No server at that address (nothing listens, no route), and time left for a
        // reply: the next address in this same query. A server that answered has had its say.
        if (answer.result.outcome != QUERY_SOCKET_ERROR || TimeLeft(deadline) < LEAST_REPLY_TIME_MS)
            return {answer, true};
    }
}

// The dialog's source, ready for a query: made now where the dialog's start could not,
// with the round's tools. Null, with the platform's code, where it cannot be.
NtpSource* ReadySource(HWND dialog, DWORD* error)
{
    NtpSource* source = SourceOfDialog(dialog);
    if (!source)
        source = MakeSourceForDialog(dialog);
    if (!source) {
        *error = GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!source->haveTools) {
        if (DWORD err = MakeSntpTools(&source->tools)) {
            *error = err;
            return nullptr;
        }
        source->haveTools = true;
    }
    return source;
}

// The network time as the pace allows: a request where mayAsk says one may go now, else
// what the pace answers without one.
TimeQueryResult TimeAsThePaceAllows(HWND dialog, bool (*mayAsk)(const RequestPace&, ULONGLONG))
{
    DWORD error = 0;
    NtpSource* source = ReadySource(dialog, &error);
    if (!source)
        return {QUERY_SOCKET_ERROR, 0, error};
    if (source->ended)
        return ABANDONED;
    const ULONGLONG now = ReadingNeverBack(source->pace, ElapsedTicks());
    if (!mayAsk(source->pace, now))
        return AnswerWithoutAsking(source->pace, now);
    const ServerAnswer asked = AskServer(source, dialog);
    if (!asked.counts || source->ended)
        return asked.answer.result;
    // The next request counts from this one's end.
    const ULONGLONG ended = ElapsedTicks();
    NoteRequest(source->pace, asked.answer.result, asked.answer.serverTime, ended);
    return AnswerToRequest(source->pace, asked.answer.result, ended);
}

}  // namespace

void StartTimeSource(HWND dialog)
{
    MakeSourceForDialog(dialog);
}

TimeQueryResult TimeForRefresh(HWND dialog)
{
    return TimeAsThePaceAllows(dialog, RefreshMayAsk);
}

TimeQueryResult TimeForSync(HWND dialog)
{
    return TimeAsThePaceAllows(dialog, SyncMayAsk);
}

SyncPermit PermitForSync(HWND dialog, TimeQueryResult* answer, DWORD* waitMs)
{
    NtpSource* source = SourceOfDialog(dialog);
    // Nothing asked yet: the source is made anew where the request goes.
    if (!source)
        return SYNC_MAY_ASK;
    const ULONGLONG now = ReadingNeverBack(source->pace, ElapsedTicks());
    const DWORD wait = SyncWaitMs(source->pace, now);
    if (wait == 0)
        return SYNC_MAY_ASK;
    const TimeQueryResult instead = AnswerWithoutAsking(source->pace, now);
    if (instead.outcome != QUERY_OK) {
        *answer = instead;
        return SYNC_GETS_ANSWER;
    }
    *waitMs = wait;
    return SYNC_MUST_WAIT;
}

void EndTimeSource(HWND dialog)
{
    if (NtpSource* source = SourceOfDialog(dialog))
        source->ended = true;
}
