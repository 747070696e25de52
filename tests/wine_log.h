#pragma once
// Reads back what Wine printed on this process's stderr: tools/wine-run names the file
// in TIQORA_WINE_STDERR, and drive Z: reaches it.
#include <windows.h>

#include <string>
#include <vector>

// The non-empty lines of a text, without their line ends (\n or \r\n): Wine's, or a
// linker's map.
std::vector<std::string> LinesOf(const std::string& text);

// The path of a Unix file as Wine's drive Z: shows it.
std::string WindowsPath(const std::string& unixPath);

class WineLog {
public:
    WineLog();  // starts reading from what is there now
    // Whether this run keeps Wine's lines where a WineLog can read them.
    static bool Kept();
    // What Wine printed since the last call.
    std::string NewText();
    // The differences, in ms, of the clock settings that Wine refused since the last call.
    std::vector<long> RefusedClockSettings();
    // The last `count` lines that Wine wrote for the process since this log was opened:
    // those that carry its id (tools/wine-run has Wine put the process id before the
    // thread id, as "0114:0118:err:..."), and those of Wine's own that carry none ("wine:
    // Unhandled page fault ... (thread 0118), starting debugger...", "wine client
    // error:118: ..."), which may be any process's.
    std::vector<std::string> LastLinesOf(DWORD pid, size_t count) const;
    // What the Wine server wrote on its own stderr since this log was opened (it drops a
    // client that breaks its protocol with a line there), each line as "wineserver: ...".
    std::vector<std::string> ServerLines() const;

private:
    std::string path_;
    size_t start_ = 0;
    size_t offset_ = 0;
    std::string serverPath_;  // empty where tools/wine-run names no server log
    size_t serverStart_ = 0;
};
