#include "base/FilePath.h"

#include <cstdlib>

#ifdef _WIN32
#include "base/WideText.h"
#endif

namespace ocnp {

namespace fs = std::filesystem;

fs::path filePath(std::string_view utf8) {
#ifdef _WIN32
    return fs::path(toWide(utf8));
#else
    return fs::path(std::string(utf8));
#endif
}

std::string pathText(const fs::path& path) {
#ifdef _WIN32
    return fromWide(path.native());
#else
    return path.native();
#endif
}

std::string joinPath(std::string_view folder, std::string_view name) {
    return pathText(filePath(folder) / filePath(name));
}

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
#ifdef _WIN32
    return _wfopen(toWide(utf8Path).c_str(), toWide(mode).c_str());
#else
    return std::fopen(utf8Path.c_str(), mode);
#endif
}

std::string environmentText(const char* name) {
#ifdef _WIN32
    const wchar_t* v = _wgetenv(toWide(name).c_str());
    return v ? fromWide(v) : std::string();
#else
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
#endif
}

} // namespace ocnp
