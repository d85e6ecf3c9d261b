// The settings-file reader: [section] and key=value lines of a Windows-1252 file.
#include "outside/Utility.h"

#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/FilePath.h"
#include "base/TextFile.h"

#include <filesystem>

namespace ocnp::outside {

namespace {
namespace fs = std::filesystem;

// The file as named, else a file of the same folder whose name differs only in case: the suite writes
// "ZO000zi.INI" and also asks for "zo000zi.ini", which is the same file where names ignore case.
std::string locate(const std::string& fileName) {
    fs::path p = filePath(fileName);
    if (p.is_relative()) p = filePath(AppPaths::appDir()) / p;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return pathText(p);
    fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::string wanted = lower(pathText(p.filename()));
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (lower(pathText(it->path().filename())) == wanted && it->is_regular_file(ec))
            return pathText(it->path());
    }
    return {};
}
} // namespace

std::string locateSettingsFile(const std::string& fileName) {
    return fileName.empty() ? std::string() : locate(fileName);
}

std::string readSetting(const std::string& fileName, const std::string& section, const std::string& key,
                        const std::string& defaultValue) {
    if (fileName.empty()) return defaultValue;
    std::string path = locate(fileName);
    if (path.empty()) return defaultValue;
    auto lines = readTextLines(path);
    if (!lines) return defaultValue;

    const std::string wantedSection = trimBlanks(section);
    const std::string wantedKey = trimBlanks(key);
    bool inSection = false;
    for (const std::string& raw : *lines) {
        std::string line = trimBlanks(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // A header without "]" is malformed: the keys under it belong to no section we could be asked
            // for, rather than to the section before it.
            inSection = close != std::string::npos &&
                        equalsIgnoreCase(trimBlanks(line.substr(1, close - 1)), wantedSection);
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue; // not a key line
        std::string name = trimBlanks(line.substr(0, eq));
        if (name.empty() || !equalsIgnoreCase(name, wantedKey)) continue;
        std::string value = trimBlanks(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return defaultValue;
}

} // namespace ocnp::outside
