#include "base/ProgramFiles.h"

#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/FilePath.h"

#ifdef _WIN32
#include "base/WideText.h"

#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ocnp {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// Windows reads "temp" and "TEMP" alike; elsewhere either spelling names the same intent.
std::string envAnyCase(const char* lower, const char* upper) {
    std::string v = environmentText(lower);
    return trimSpaces(v).empty() ? environmentText(upper) : v;
}

// A folder, as the environment or the system gives it, joined with a file name.
std::string inFolder(std::string folder, const std::string& name) {
    folder = AppPaths::trimFolder(folder);
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += kSep;
    return folder + name;
}

} // namespace

std::string fileName(ProgramFile file) {
    switch (file) {
    case ProgramFile::TimingLog:
        return "V_MV_VENTAS_startup_perf.log";
    case ProgramFile::ErrorLog:
    case ProgramFile::ModuleErrorLog:
    case ProgramFile::UserErrorLog:
        return "QDERR.LOG";
    case ProgramFile::RegisteredConnections:
        return "BASES.TXT";
    case ProgramFile::LookupCatalogue:
        return "consultas.qdn";
    case ProgramFile::LookupWidths:
        return "CONSULTASLEN.QDN";
    case ProgramFile::LookupWidthsDraft:
        return "CONSULTASLEN.AUX";
    case ProgramFile::Settings:
        return "ZO000zi.INI";
    }
    return {};
}

std::string pathOf(ProgramFile file) {
    switch (file) {
    case ProgramFile::ModuleErrorLog:
        return inFolder(moduleTempDir(), fileName(file));
    case ProgramFile::UserErrorLog:
        return joinPath(AppPaths::userDataDir(), fileName(file));
    default:
        return AppPaths::inAppDir(fileName(file));
    }
}

std::string moduleTempDir() {
    std::string folder = trimSpaces(envAnyCase("temp", "TEMP"));
    if (folder.empty()) folder = trimSpaces(envAnyCase("tmp", "TMP"));
    return folder.empty() ? systemTempDir() : folder;
}

std::string systemTempDir() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH + 2] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::string dir = n > 0 && n <= MAX_PATH + 1 ? fromWide(std::wstring_view(buf, n)) : std::string("C:\\");
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
#else
    std::string dir = trimSpaces(environmentText("TMPDIR"));
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    struct stat st {};
    const bool writable = !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                          ::access(dir.c_str(), W_OK | X_OK) == 0;
    return writable ? dir : "/tmp";
#endif
}

} // namespace ocnp
