// The watch on the program's local field and on how soon its window answers.
#include "window_watch.h"

#include <algorithm>

#include "expected_time.h"
#include "program_driver.h"
#include "resource.h"

namespace {

// How often the field is looked at, and the longest gap between two looks that still
// vouches for what the field did between them: two steps in one gap could hide one.
const DWORD FIELD_LOOK_MS = 20;
const DWORD VOUCHED_GAP_MS = 500;
// The pace of the probes of the window's answer.
const DWORD PROBE_PAUSE_MS = 50;

}  // namespace

WindowWatch::WindowWatch(const RunningProgram& program)
    : field_([this, &program] { WatchField(program); }), answers_([this, &program] { ProbeAnswers(program); })
{
}

WindowWatch::~WindowWatch()
{
    if (field_.joinable())
        Stop();
}

void WindowWatch::WatchField(const RunningProgram& program)
{
    // The field is read from the window's own record of its text, which needs nothing of
    // the program's thread: a window that stops shows its last second however it is read.
    std::string last = program.Text(IDC_LOCAL_TIME);
    DWORD looked = GetTickCount();
    while (!stop_) {
        Sleep(FIELD_LOOK_MS);
        const std::string now = program.Text(IDC_LOCAL_TIME);
        const DWORD gap = GetTickCount() - looked;
        looked = GetTickCount();
        if (now == last)
            continue;
        SYSTEMTIME before, after;
        if (ParseClockLine(last, &before) && ParseClockLine(now, &after)) {
            const long long step = SecondsBetween(after, before);
            std::lock_guard<std::mutex> lock(mutex_);
            if (step <= 0)
                report_.faults.push_back("shown again: " + last + " then " + now);
            else if (gap < VOUCHED_GAP_MS && step > 1)
                report_.faults.push_back("skipped: " + last + " then " + now);
            else if (gap < VOUCHED_GAP_MS)
                ++report_.vouchedTicks;
        }
        last = now;
    }
}

void WindowWatch::ProbeAnswers(const RunningProgram& program)
{
    while (!stop_) {
        const DWORD took = program.ResponseTimeMs(30000);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            report_.slowestAnswerMs = std::max(report_.slowestAnswerMs, took);
            ++report_.probes;
        }
        Sleep(PROBE_PAUSE_MS);
    }
}

WindowWatchReport WindowWatch::Stop()
{
    stop_ = true;
    field_.join();
    answers_.join();
    return Report();
}

WindowWatchReport WindowWatch::Report() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return report_;
}

std::string Describe(const WindowWatchReport& report)
{
    std::string text = std::to_string(report.vouchedTicks) + " ticks seen; the slowest of " +
                       std::to_string(report.probes) + " probes took " + std::to_string(report.slowestAnswerMs) +
                       " ms";
    for (const std::string& fault : report.faults)
        text += "; " + fault;
    return text;
}
