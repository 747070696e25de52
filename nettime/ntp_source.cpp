// NTP as the network time's source: the compiled-in server, a DNS name or a dotted
// address. A name is looked up by WSAAsyncGetHostByName, which posts its answer to a
// hidden window of the source's own, so that the dialog's thread never waits on a
// resolver with no deadline; a query waits for a lookup under way for no longer than
// QUERY_TIMEOUT_MS. A failed round looks the name up again: a pool's addresses change.
#include <winsock2.h>

#include "sntp_query.h"
#include "time_source.h"
#include "tiqora_config.h"

namespace {

// RFC 4330 §10: never less than 15 s between two requests to a server; one more for the
// rounding of the tick count.
const DWORD MINIMUM_INTERVAL_MS = 16000;

const wchar_t SOURCE_CLASS[] = L"Tiqora.NtpSource";
// On the dialog: the source's window, which holds its state and is owned by the dialog,
// so that it goes when the dialog does.
const wchar_t SOURCE_PROP[] = L"Tiqora.NtpSource";
const UINT WM_LOOKUP_DONE = WM_APP + 0x40;

struct NtpSource {
    HWND window;
    bool winsock;         // WSAStartup succeeded
    bool isName;          // the server is a name, not a dotted address
    bool haveAddress;
    in_addr address;      // the server's address, once known
    HANDLE lookup;        // the lookup under way, or null
    DWORD lookupError;    // why the last lookup gave no address
    char host[MAXGETHOSTSTRUCT];  // the lookup's answer, written by Winsock
};

NtpSource* SourceOfWindow(HWND window)
{
    return reinterpret_cast<NtpSource*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void StartLookup(NtpSource* source)
{
    source->lookup = WSAAsyncGetHostByName(source->window, WM_LOOKUP_DONE, NTP_SERVER, source->host,
                                           sizeof source->host);
    if (!source->lookup)
        source->lookupError = WSAGetLastError();
}

// A lookup's answer; one that was cancelled, or is older than the one under way, is not.
// The message's two parameters, as Winsock posts them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void OnLookupDone(NtpSource* source, WPARAM handle, LPARAM status)
{
    if (!source->lookup || reinterpret_cast<HANDLE>(handle) != source->lookup)
        return;
    source->lookup = nullptr;
    const DWORD error = WSAGETASYNCERROR(status);
    const hostent* host = reinterpret_cast<const hostent*>(source->host);
    if (error) {
        source->lookupError = error;
    } else if (host->h_addrtype != AF_INET || host->h_length != sizeof(in_addr) || !host->h_addr_list ||
               !host->h_addr_list[0]) {
        source->lookupError = WSANO_DATA;
    } else {
        CopyMemory(&source->address, host->h_addr_list[0], sizeof source->address);
        source->haveAddress = true;
        source->lookupError = 0;
    }
}

LRESULT CALLBACK SourceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NtpSource* source = SourceOfWindow(window);
    if (message == WM_LOOKUP_DONE && source) {
        OnLookupDone(source, wParam, lParam);
        return 0;
    }
    if (message == WM_NCDESTROY && source) {
        if (source->lookup)
            WSACancelAsyncRequest(source->lookup);
        if (source->winsock)
            WSACleanup();
        RemovePropW(GetWindow(window, GW_OWNER), SOURCE_PROP);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        HeapFree(GetProcessHeap(), 0, source);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The dialog's source, made on first use: its window, Winsock, and the lookup of a name.
// Null when the platform cannot make it.
NtpSource* SourceOf(HWND dialog)
{
    if (HWND window = static_cast<HWND>(GetPropW(dialog, SOURCE_PROP)))
        return SourceOfWindow(window);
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
    WSADATA wsa;
    source->winsock = WSAStartup(MAKEWORD(2, 0), &wsa) == 0;
    // A dotted address needs no lookup.
    const unsigned long address = inet_addr(NTP_SERVER);
    if (address != INADDR_NONE) {
        source->address.s_addr = address;
        source->haveAddress = true;
    } else {
        source->isName = true;
        StartLookup(source);
    }
    return source;
}

// Takes the answer of the lookup under way, waiting for it until the deadline; only its
// message is taken from the queue meanwhile, so nothing else runs in this call.
void WaitForLookup(NtpSource* source)
{
    const DWORD deadline = GetTickCount() + QUERY_TIMEOUT_MS;
    while (source->lookup) {
        MSG message;
        if (PeekMessageW(&message, source->window, WM_LOOKUP_DONE, WM_LOOKUP_DONE, PM_REMOVE)) {
            OnLookupDone(source, message.wParam, message.lParam);
            continue;
        }
        const LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left <= 0) {
            WSACancelAsyncRequest(source->lookup);
            source->lookup = nullptr;
            source->lookupError = WSAETIMEDOUT;
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_POSTMESSAGE);
    }
}

}  // namespace

DWORD MinimumRequestIntervalMs()
{
    return MINIMUM_INTERVAL_MS;
}

void StartTimeSource(HWND dialog)
{
    SourceOf(dialog);
}

TimeQueryResult QueryTimeSource(HWND dialog)
{
    NtpSource* source = SourceOf(dialog);
    if (!source) {
        const DWORD error = GetLastError();
        return {QUERY_SOCKET_ERROR, 0, error ? error : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)};
    }
    if (!source->haveAddress) {
        // The last lookup failed: this query asks again.
        if (!source->lookup)
            StartLookup(source);
        WaitForLookup(source);
        if (!source->haveAddress)
            return {QUERY_NO_ADDRESS, 0, source->lookupError ? source->lookupError : static_cast<DWORD>(WSANO_DATA)};
    }
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(NTP_PORT);
    server.sin_addr = source->address;
    TimeQueryResult result = QuerySntpServer(server);
    // The next round asks the address the name has then; until it is known, this one.
    if (result.outcome != QUERY_OK && source->isName && !source->lookup)
        StartLookup(source);
    return result;
}

void EndTimeSource(HWND dialog)
{
    if (HWND window = static_cast<HWND>(GetPropW(dialog, SOURCE_PROP)))
        DestroyWindow(window);
}
