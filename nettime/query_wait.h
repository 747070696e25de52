#pragma once
// A query's waits, which go on dispatching the dialog's thread's messages: the window
// paints, ticks, moves and answers while the server or the resolver is silent.
#include <windows.h>

// What a query waits with: the dialog whose close ends the wait (null where there is none,
// as in a benchmark), the event that its socket or its lookup sets, and its deadline (a tick
// count).
struct QueryWait {
    HWND dialog;
    HANDLE wake;
    DWORD deadline;
};

enum WaitOutcome {
    WAIT_WOKEN,      // the event was set: the caller looks at what set it
    WAIT_TIMED_OUT,  // the time asked for, or the deadline, went by first
    WAIT_ENDED,      // the dialog was closed, or the thread told to quit (or no wait could be
                     // made on the event): the query ends now
};

// Waits up to ms, and never past the deadline, for the event, while every message of the
// thread is dispatched, the keys of a dialog through the dialog manager. What a message
// may do meanwhile is the dialog's to bound: while QUERY_UNDER_WAY is set, it starts no
// other query and opens no box or modal loop of the program's (query_under_way.h).
WaitOutcome WaitPumping(const QueryWait& wait, DWORD ms);

// Answers what other threads have sent the thread's windows and is waiting (another
// program's close, say), and nothing else: a query does so before it asks anything, so
// that it does not outrun what came before it. Its waits put the event first.
void AnswerSentMessages();

// The milliseconds left until the deadline, 0 once it has passed.
DWORD TimeLeft(DWORD deadline);
