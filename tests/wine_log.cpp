// Reading back what Wine printed of this process, and Unix paths as drive Z: shows them.
#include "wine_log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The process id that Wine's "+pid" puts before a line, as in "0114:0118:err:sync:...":
// two hexadecimal ids, each followed by a colon. False for a line without one, such as
// "0118:err:sync:..." (no "+pid") or "wine: Unhandled ...".
bool ProcessIdOfLine(const std::string& line, DWORD* pid)
{
    const char* at = line.c_str();
    DWORD ids[2] = {0, 0};
    for (DWORD& id : ids) {
        if (!isxdigit(static_cast<unsigned char>(*at)))
            return false;
        char* end = nullptr;
        id = strtoul(at, &end, 16);
        if (*end != ':')
            return false;
        at = end + 1;
    }
    *pid = ids[0];
    return true;
}

std::string ReadFrom(const std::string& path, size_t offset)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    fseek(f, static_cast<long>(offset), SEEK_SET);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

}  // namespace

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::string WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

bool WineLog::Kept()
{
    const char* unixPath = getenv("TIQORA_WINE_STDERR");
    return unixPath && *unixPath;
}

WineLog::WineLog()
{
    if (!Kept()) {
        fprintf(stderr, "TIQORA_WINE_STDERR is not set: run the tests through tools/wine-run\n");
        abort();
    }
    path_ = WindowsPath(getenv("TIQORA_WINE_STDERR"));
    start_ = offset_ = ReadFrom(path_, 0).size();
    const char* server = getenv("TIQORA_WINE_SERVER_LOG");
    if (server && *server) {
        serverPath_ = WindowsPath(server);
        serverStart_ = ReadFrom(serverPath_, 0).size();
    }
}

std::string WineLog::NewText()
{
    std::string text = ReadFrom(path_, offset_);
    offset_ += text.size();
    return text;
}

std::vector<long> WineLog::RefusedClockSettings()
{
    std::string text = NewText();
    std::vector<long> diffs;
    const std::string marker = "not allowed: difference ";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
        diffs.push_back(strtol(text.c_str() + at + marker.size(), nullptr, 10));
    return diffs;
}

std::vector<std::string> WineLog::LastLinesOf(DWORD pid, size_t count) const
{
    std::vector<std::string> lines;
    for (const std::string& line : LinesOf(ReadFrom(path_, start_))) {
        DWORD of = 0;
        // Wine's own lines begin "wine"; the run's own output, in the same file, does not.
        if (ProcessIdOfLine(line, &of) ? of == pid : line.compare(0, 4, "wine") == 0)
            lines.push_back(line);
    }
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    return lines;
}

std::vector<std::string> WineLog::ServerLines() const
{
    std::vector<std::string> lines;
    if (!serverPath_.empty())
        for (const std::string& line : LinesOf(ReadFrom(serverPath_, serverStart_)))
            lines.push_back("wineserver: " + line);
    return lines;
}
