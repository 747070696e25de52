#pragma once
// One Time Protocol (RFC 868) exchange with the time server.
#include "../nettime/query_result.h"

// One Time Protocol (RFC 868) exchange over TCP with the compiled-in server.
TimeQueryResult QueryTimeServer();
