#pragma once
// Reads back what Wine printed on this process's stderr: tools/wine-run names the file
// in TIQORA_WINE_STDERR, and drive Z: reaches it.
#include <windows.h>

#include <string>
#include <vector>

// The path of a Unix file as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& unixPath);

class WineLog {
public:
    WineLog();  // starts reading from what is there now
    // What Wine printed since the last call.
    std::string NewText();
    // The differences, in ms, of the clock settings that Wine refused since the last call.
    std::vector<long> RefusedClockSettings();

private:
    std::string path_;
    size_t offset_ = 0;
};
