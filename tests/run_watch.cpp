// The long runs' watch: their lines, and a thread that ends a wait past its bound.
#include "run_watch.h"

#include <cstdio>

namespace {

// How often the watch looks, and how often it says that a wait goes on.
const DWORD LOOK_EVERY_MS = 200;
const DWORD STILL_WAITING_EVERY_MS = 5000;

std::mutex outputMutex;

void PrintLine(const std::string& name, const std::string& line)
{
    std::lock_guard<std::mutex> lock(outputMutex);
    printf("%s: %s\n", name.c_str(), line.c_str());
    fflush(stdout);
}

}  // namespace

RunWatch::RunWatch(std::string name, std::function<std::string()> report, std::function<void()> endProgram)
    : name_(std::move(name)), report_(std::move(report)), endProgram_(std::move(endProgram)), start_(GetTickCount()),
      thread_(&RunWatch::Run, this)
{
}

RunWatch::~RunWatch()
{
    stop_ = true;
    thread_.join();
}

void RunWatch::Waiting(const std::string& what, DWORD boundMs, DWORD expectedMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    since_ = GetTickCount();
    bound_ = boundMs;
    expected_ = expectedMs;
    ++serial_;
}

void RunWatch::Idle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    what_.clear();
    ++serial_;
}

void RunWatch::Say(const std::string& line) const
{
    PrintLine(name_, line);
}

void RunWatch::Fail(const std::string& what)
{
    ++failures_;
    PrintLine(name_, "FAILED: " + what);
}

void RunWatch::Run()
{
    DWORD toldSerial = 0, toldAt = 0;
    while (!stop_) {
        Sleep(LOOK_EVERY_MS);
        std::string what;
        DWORD since, bound, expected, serial;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            what = what_;
            since = since_;
            bound = bound_;
            expected = expected_;
            serial = serial_;
        }
        if (what.empty())
            continue;
        const DWORD now = GetTickCount(), waited = now - since;
        if (waited > bound) {
            // The headline first: what the report asks of the program may itself stall.
            Fail("waited " + std::to_string(waited / 1000) + " s for " + what + " (its bound " +
                 std::to_string(bound / 1000) + " s), " + std::to_string(SecondsIn()) + " s into the run");
            PrintLine(name_, "  " + report_());
            endProgram_();
            PrintLine(name_, "FAILED");
            // Not ExitProcess: the stalled thread may hold a lock that the process's end needs.
            TerminateProcess(GetCurrentProcess(), 1);
        }
        if (waited >= expected + STILL_WAITING_EVERY_MS && (serial != toldSerial || now - toldAt >= STILL_WAITING_EVERY_MS)) {
            PrintLine(name_, "still waiting for " + what + ": " + std::to_string(waited / 1000) + " s of " +
                                 std::to_string(bound / 1000));
            toldSerial = serial;
            toldAt = now;
        }
    }
}
