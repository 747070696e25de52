#pragma once
// Watches the real program's window while the test does other things: its local field,
// looked at every few milliseconds, must show each second in turn, and its thread must
// answer a message at every probe, however long a query of its waits.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RunningProgram;

// How long the window may take to answer a message and still count as answering: far
// below a query's 3 s bound, which a window that stops for its query takes, and room for
// a loaded machine.
const DWORD WINDOW_ANSWER_LIMIT_MS = 1000;

// What the watch saw.
struct WindowWatchReport {
    int vouchedTicks = 0;              // steps of the local field by one second that the looks
                                       // around them were close enough to vouch for
    std::vector<std::string> faults;   // seconds skipped or shown again, each with the two lines
    DWORD slowestAnswerMs = 0;         // the longest the window took to answer a probe
    int probes = 0;
};

class WindowWatch {
public:
    explicit WindowWatch(const RunningProgram& program);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Ends the watch: what it saw from its start.
    WindowWatchReport Stop();
    // What it has seen so far, the watch going on.
    WindowWatchReport Report() const;

private:
    void WatchField(const RunningProgram& program);
    void ProbeAnswers(const RunningProgram& program);

    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    WindowWatchReport report_;
    std::thread field_;
    std::thread answers_;
};

// The report as a line for a failure's message.
std::string Describe(const WindowWatchReport& report);
