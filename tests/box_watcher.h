#pragma once
// Watches, from a thread of its own, for the message boxes that this process shows,
// notes each one's text and caption, and closes it with OK after a while.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenBox {
    std::string caption;
    std::string text;
};

class BoxWatcher {
public:
    explicit BoxWatcher(DWORD closeAfterMs = 100);
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    std::vector<SeenBox> Seen() const;
    int MostOpenAtOnce() const { return mostOpen_; }
    // Waits until no box is open; false if one is still open after timeoutMs.
    bool WaitAllClosed(DWORD timeoutMs) const;

private:
    void Run(DWORD closeAfterMs);

    std::atomic<bool> stop_{false};
    std::atomic<int> mostOpen_{0};
    std::atomic<int> open_{0};
    mutable std::mutex mutex_;
    std::vector<SeenBox> seen_;
    std::thread thread_;
};

// All top-level dialog-class windows of this process that look like message boxes.
std::vector<HWND> OpenMessageBoxes();
