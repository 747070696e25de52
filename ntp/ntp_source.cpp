// NTP as the network time's source: the compiled-in server, a DNS name or a dotted
// address, asked as the request pace allows. A name is looked up by WSAAsyncGetHostByName,
// which posts its answer to a hidden window of the source's own, so that the dialog's
// thread never waits on a resolver with no deadline. Every address of the name is tried in
// turn; once all have failed, the name is looked up again.
#include <winsock2.h>

#include "../nettime/socket_round.h"
#include "../nettime/time_source.h"
#include "elapsed_clock.h"
#include "request_pace.h"
#include "sntp_query.h"
#include "tiqora_config.h"

namespace {

const wchar_t SOURCE_CLASS[] = L"Tiqora.NtpSource";
// On the dialog: the source's window, which holds its state and is owned by the dialog,
// so that it goes when the dialog does.
const wchar_t SOURCE_PROP[] = L"Tiqora.NtpSource";
const UINT WM_LOOKUP_DONE = WM_APP + 0x40;
// The addresses of a name that are kept; a pool's name gives four or so.
const int MOST_ADDRESSES = 16;

// A lookup under way. The platform writes its answer here whenever it comes, so this
// stays until then, whatever becomes of the source.
struct Lookup {
    HANDLE handle;
    char host[MAXGETHOSTSTRUCT];
};

struct NtpSource {
    HWND window;
    bool socketLibrary;  // held for the dialog's life: the lookups, and every round
    bool ended;          // the dialog is closing: no request any more
    bool isName;         // the server is a name, not a dotted address
    in_addr addresses[MOST_ADDRESSES];
    int addressCount;    // 0: none known, or all have failed since the last lookup
    int next;            // the address that the next round asks
    Lookup* lookup;      // the lookup under way, or null
    DWORD lookupError;   // why the last lookup gave no address
    bool haveTools;
    SntpTools tools;     // what each round needs of the system, found once
    RequestPace pace;
};

NtpSource* SourceOfWindow(HWND window)
{
    return reinterpret_cast<NtpSource*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void StartLookup(NtpSource* source)
{
    Lookup* lookup = static_cast<Lookup*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Lookup)));
    if (!lookup) {
        source->lookupError = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    lookup->handle = WSAAsyncGetHostByName(source->window, WM_LOOKUP_DONE, NTP_SERVER, lookup->host,
                                           sizeof lookup->host);
    if (!lookup->handle) {
        source->lookupError = WSAGetLastError();
        HeapFree(GetProcessHeap(), 0, lookup);
        return;
    }
    source->lookup = lookup;
}

// The answer of the lookup under way, with the two parameters of its message as Winsock
// posts them: every IPv4 address it gives, in its order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void OnLookupDone(NtpSource* source, WPARAM handle, LPARAM status)
{
    Lookup* lookup = source->lookup;
    if (!lookup || reinterpret_cast<HANDLE>(handle) != lookup->handle)
        return;
    source->lookup = nullptr;
    const DWORD error = WSAGETASYNCERROR(status);
    const hostent* host = reinterpret_cast<const hostent*>(lookup->host);
    if (error) {
        source->lookupError = error;
    } else if (host->h_addrtype != AF_INET || host->h_length != sizeof(in_addr) || !host->h_addr_list ||
               !host->h_addr_list[0]) {
        source->lookupError = WSANO_DATA;
    } else {
        int n = 0;
        while (n < MOST_ADDRESSES && host->h_addr_list[n]) {
            CopyMemory(&source->addresses[n], host->h_addr_list[n], sizeof(in_addr));
            ++n;
        }
        source->addressCount = n;
        source->next = 0;
        source->lookupError = 0;
    }
    HeapFree(GetProcessHeap(), 0, lookup);
}

LRESULT CALLBACK SourceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NtpSource* source = SourceOfWindow(window);
    if (message == WM_LOOKUP_DONE && source) {
        OnLookupDone(source, wParam, lParam);
        return 0;
    }
    if (message == WM_NCDESTROY && source) {
        // A lookup still under way keeps its buffer: the platform may yet write into it.
        if (source->lookup)
            WSACancelAsyncRequest(source->lookup->handle);
        if (source->socketLibrary)
            EndSocketLibrary();
        if (source->haveTools)
            EndSntpTools(&source->tools);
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
    // A dotted address needs no lookup.
    const unsigned long address = inet_addr(NTP_SERVER);
    if (address != INADDR_NONE) {
        source->addresses[0].s_addr = address;
        source->addressCount = 1;
    } else {
        source->isName = true;
        StartLookup(source);
    }
    return source;
}

// Takes the answer of the lookup under way, waiting for it until the deadline; the lookup
// itself goes on past it, and its answer serves the next query. Only its message is taken
// from the queue meanwhile; what other threads send the dialog's windows is answered, so
// that none of them waits on this one for longer than the bound.
void WaitForLookup(NtpSource* source, DWORD deadline)
{
    while (source->lookup && !source->ended) {
        MSG message;
        if (PeekMessageW(&message, source->window, WM_LOOKUP_DONE, WM_LOOKUP_DONE, PM_REMOVE)) {
            OnLookupDone(source, message.wParam, message.lParam);
            continue;
        }
        const DWORD left = TimeLeft(deadline);
        if (left == 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_POSTMESSAGE | QS_SENDMESSAGE);
    }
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

// One query: the name's addresses, then a round with each in turn from the one due, until
// one gives the time, the server says something of itself, or too little is left of the
// bound for another reply. A failed round moves the source on to the next address; once
// every address has failed the name is looked up again, and its answer serves the next
// query.
ServerAnswer AskServer(NtpSource* source)
{
    const DWORD deadline = QueryDeadline();
    if (source->addressCount == 0) {
        // A lookup that failed is tried again now.
        if (!source->lookup)
            StartLookup(source);
        WaitForLookup(source, deadline);
        if (source->ended)
            return {{ABANDONED, 0}, false};
        if (source->addressCount == 0)
            return NoAddress(source);
        // An answer that came too late for a reply: the name's time-out, and nothing is
        // sent. Its addresses serve the next query at once.
        if (TimeLeft(deadline) < LEAST_REPLY_TIME_MS)
            return {{{QUERY_NO_ADDRESS, 0, WSAETIMEDOUT}, 0}, false};
    }
    for (;;) {
        sockaddr_in server = {};
        server.sin_family = AF_INET;
        server.sin_port = htons(NTP_PORT);
        server.sin_addr = source->addresses[source->next];
        const SntpAnswer answer = QuerySntpServer(source->tools, server, deadline);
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
    const ServerAnswer asked = AskServer(source);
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
