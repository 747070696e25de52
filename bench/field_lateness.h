#pragma once
// How late the real program's local field shows each second: the field is looked at as
// often as the caller likes (every millisecond in the benchmarks) and, at each change, the
// lateness is how far into the shown second the change was seen, on this machine's clock,
// which is the program's. Steps other than one second are counted as skipped or shown again.
#include <windows.h>

#include <string>
#include <vector>

class RunningProgram;

// One change of the field.
struct SecondShown {
    long long lateMs;  // how far into the shown second it was seen
    DWORD seenAt;      // the tick count then
};

class LocalFieldWatch {
public:
    // From what the field shows now, which must be a clock line (Broken otherwise).
    explicit LocalFieldWatch(const RunningProgram& program);
    // Looks once: true, with the change, where the field has changed since the last look.
    bool Look(SecondShown* shown);
    // The field showed something that is not a clock line: nothing it shows counts.
    bool Broken() const { return broken_; }
    int Skipped() const { return skipped_; }
    int Repeated() const { return repeated_; }

private:
    const RunningProgram& program_;
    std::string last_;
    bool broken_ = false;
    int skipped_ = 0;
    int repeated_ = 0;
};

// Waits up to timeoutMs for the field's first tick (a fresh dialog shows no time yet).
bool WaitForTheFieldToTick(const RunningProgram& program, DWORD timeoutMs);

// "median_ms=... p90_ms=... max_ms=..." of the latenesses, or the same with -1 for none.
std::string LatenessFigures(std::vector<long long> lateMs);
