#pragma once
// One Time Protocol (RFC 868) exchange with the time server.
#include <windows.h>

#include "../nettime/query_result.h"

// One Time Protocol (RFC 868) exchange over TCP with the compiled-in server, its waits
// woken by the event (MakeWakeEvent, socket_round.h), the dialog's messages dispatched
// meanwhile and its close ending them (null: no dialog).
TimeQueryResult QueryTimeServer(HWND dialog, HANDLE wake);
