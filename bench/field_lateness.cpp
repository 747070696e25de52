// The watch on the local field's lateness, for the benchmarks of the field.
#include "field_lateness.h"

#include <algorithm>
#include <cstdio>

#include "expected_time.h"
#include "program_driver.h"
#include "resource.h"

LocalFieldWatch::LocalFieldWatch(const RunningProgram& program) : program_(program), last_(program.Text(IDC_LOCAL_TIME))
{
    SYSTEMTIME shown;
    broken_ = !ParseClockLine(last_, &shown);
}

bool LocalFieldWatch::Look(SecondShown* shown)
{
    if (broken_)
        return false;
    const std::string now = program_.Text(IDC_LOCAL_TIME);
    SYSTEMTIME seen;
    GetLocalTime(&seen);  // the same clock and zone as the program's
    const DWORD seenAt = GetTickCount();
    if (now == last_)
        return false;
    SYSTEMTIME after, before;
    if (!ParseClockLine(now, &after) || !ParseClockLine(last_, &before)) {
        broken_ = true;
        return false;
    }
    const long long step = SecondsBetween(after, before);
    skipped_ += step > 1 ? static_cast<int>(step - 1) : 0;
    repeated_ += step < 1;
    // How far into the shown second the change was seen: the second starts at .000.
    SYSTEMTIME whole = seen;
    whole.wMilliseconds = 0;
    *shown = {SecondsBetween(whole, after) * 1000 + seen.wMilliseconds, seenAt};
    last_ = now;
    return true;
}

bool WaitForTheFieldToTick(const RunningProgram& program, DWORD timeoutMs)
{
    return WaitFor([&] { return program.Text(IDC_LOCAL_TIME) != "Static"; }, timeoutMs);
}

std::string LatenessFigures(std::vector<long long> lateMs)
{
    std::sort(lateMs.begin(), lateMs.end());
    auto at = [&](double q) {
        return lateMs.empty() ? -1 : lateMs[static_cast<size_t>(q * static_cast<double>(lateMs.size() - 1))];
    };
    char text[96];
    snprintf(text, sizeof text, "median_ms=%lld p90_ms=%lld max_ms=%lld", at(0.5), at(0.9), at(1.0));
    return text;
}
