/*
 * Converts between UTF-8 text and file system paths, opens files and reads environment variables.
 * On Windows each goes through the wide (UTF-16) calls; elsewhere the bytes pass unchanged.
 * joinPath is built from filePath and pathText.
 */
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
    // The mode is widened too, since _wfopen takes both the name and the mode as wide strings.
    return _wfopen(toWide(utf8Path).c_str(), toWide(mode).c_str());
#else
    return std::fopen(utf8Path.c_str(), mode);
#endif
}

std::string environmentText(const char* name) {
#ifdef _WIN32
    // The system's own (wide) environment: the C run-time's copy may have been made through the code page.
    const std::wstring wideName = toWide(name);
    // Called without a buffer, this returns the size needed including the terminating null, or 0
    // when the variable is unset.
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
    // A successful second call returns the length without the null, which is less than n, so the
    // resize drops that null. A result of n or more (the value grew between the calls) or 0 leaves
    // the value empty.
    value.resize(got < n ? got : 0);
    return fromWide(value);
#else
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
#endif
}

} // namespace ocnp
