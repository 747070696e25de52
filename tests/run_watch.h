#pragma once
// The long runs' watch (the fault run, the NTP soak): their lines on stdout, flushed at
// once, and what each is waiting for, with a bound. A thread of its own says so while a
// wait goes on, and ends the run with a FAILED line that names the wait once it has
// outlasted its bound: a call that hangs inside the platform (the start of a program, a
// message sent, a thread's end) ends the run within minutes, and says where it was.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class RunWatch {
public:
    // name starts each line ("fault run"). report tells what the program under test shows,
    // for a failure's line; it runs on the watch's thread, and must bound its own waits.
    // endProgram ends the program under test before the run ends itself.
    RunWatch(std::string name, std::function<std::string()> report, std::function<void()> endProgram);
    ~RunWatch();
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // The run waits for this from now on, for at most boundMs ("the answer to 对时 number
    // 12"); the next call, or Idle, ends the wait. A wait that is meant to take a while
    // (the time that a pace asks for) says that it goes on only past expectedMs.
    void Waiting(const std::string& what, DWORD boundMs, DWORD expectedMs = 0);
    void Idle();

    // "NAME: line", on stdout at once.
    void Say(const std::string& line) const;
    // "NAME: FAILED: what", on stdout at once; counted.
    void Fail(const std::string& what);
    int Failures() const { return failures_; }
    // Seconds since the watch began, for the lines.
    DWORD SecondsIn() const { return (GetTickCount() - start_) / 1000; }

private:
    void Run();

    const std::string name_;
    const std::function<std::string()> report_;
    const std::function<void()> endProgram_;
    const DWORD start_;
    std::atomic<int> failures_{0};

    mutable std::mutex mutex_;
    std::string what_;   // empty: no wait under way
    DWORD since_ = 0;
    DWORD bound_ = 0;
    DWORD expected_ = 0;
    DWORD serial_ = 0;   // tells one wait from the next of the same name

    std::atomic<bool> stop_{false};
    std::thread thread_;
};
