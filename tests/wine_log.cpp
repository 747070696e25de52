// Reading back what Wine printed of this process, and Unix paths as drive Z: shows them.
#include "wine_log.h"

#include <cstdio>
#include <cstdlib>

namespace {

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

std::string WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

WineLog::WineLog()
{
    const char* unixPath = getenv("TIQORA_WINE_STDERR");
    if (!unixPath || !*unixPath) {
        fprintf(stderr, "TIQORA_WINE_STDERR is not set: run the tests through tools/wine-run\n");
        abort();
    }
    path_ = WindowsPath(unixPath);
    offset_ = ReadFrom(path_, 0).size();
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
