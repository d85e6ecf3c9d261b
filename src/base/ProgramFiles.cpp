/*
 * Maps each program file to its name and folder through one constant table indexed by the
 * enumeration's value, and turns that folder into a path. Application and user data folders come
 * from AppPaths. The module's temporary folder comes from temp/TEMP, then tmp/TMP, then the
 * system's temporary folder. A compile-time check keeps the rows in enumeration order so that
 * indexing finds the right row.
 */
#include "base/ProgramFiles.h"

#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/FilePath.h"

#include <algorithm>
#include <iterator>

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
    // A value that is empty or only spaces counts as unset, so the upper-case name is read
    // instead. A lower-case value that is used comes back untrimmed.
    return trimSpaces(v).empty() ? environmentText(upper) : v;
}

// A folder, as the environment or the system gives it, joined with a file name.
std::string inFolder(std::string folder, const std::string& name) {
    folder = AppPaths::trimFolder(folder);
    // A separator is added only when the folder does not already end in one. An empty folder gives
    // the name after a lone separator.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += kSep;
    return folder + name;
}

// The table: each file, its name as the suite writes it, its folder.
struct Row {
    ProgramFile file;
    const char* name;
    FileFolder folder;
};
constexpr Row kTable[] = {
    {ProgramFile::TimingLog, "V_MV_VENTAS_startup_perf.log", FileFolder::Application},
    {ProgramFile::ErrorLog, "QDERR.LOG", FileFolder::Application},
    {ProgramFile::ModuleErrorLog, "QDERR.LOG", FileFolder::ModuleTemp},
    {ProgramFile::UserErrorLog, "QDERR.LOG", FileFolder::UserData},
    {ProgramFile::RegisteredConnections, "BASES.TXT", FileFolder::Application},
    {ProgramFile::LookupCatalogue, "consultas.qdn", FileFolder::Application},
    {ProgramFile::LookupWidths, "CONSULTASLEN.QDN", FileFolder::Application},
    {ProgramFile::LookupWidthsDraft, "CONSULTASLEN.AUX", FileFolder::Application},
    {ProgramFile::Settings, "ZO000zi.INI", FileFolder::Application},
};

// A file's row is found by its place: one row each, in the order of the enumeration.
constexpr bool inOrder() {
    // Row i must hold the enumerator whose value is i, because rowOf indexes by that value.
    for (size_t i = 0; i < std::size(kTable); ++i)
        if (static_cast<size_t>(kTable[i].file) != i) return false;
    return true;
}
static_assert(inOrder(), "one row per ProgramFile, in its order");

const Row& rowOf(ProgramFile file) {
    return kTable[static_cast<size_t>(file)];
}

} // namespace

std::vector<ProgramFile> programFiles() {
    std::vector<ProgramFile> files;
    for (const Row& row : kTable)
        files.push_back(row.file);
    return files;
}

std::string fileName(ProgramFile file) {
    return rowOf(file).name;
}

FileFolder folderOf(ProgramFile file) {
    return rowOf(file).folder;
}

std::string pathOf(ProgramFile file) {
    const std::string name = fileName(file);
    switch (folderOf(file)) {
    case FileFolder::ModuleTemp:
        return inFolder(moduleTempDir(), name);
    case FileFolder::UserData:
        return joinPath(AppPaths::userDataDir(), name);
    case FileFolder::Application:
        break;
    }
    return AppPaths::inAppDir(name);
}

std::vector<std::string> fileNamesIn(FileFolder folder) {
    std::vector<std::string> names;
    // Several rows could share a name in one folder; the find keeps each name once.
    for (const Row& row : kTable)
        if (row.folder == folder && std::find(names.begin(), names.end(), row.name) == names.end())
            names.emplace_back(row.name);
    return names;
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
    // A count larger than the buffer means the path did not fit, and 0 means the call failed;
    // either way "C:\" is used.
    std::string dir = n > 0 && n <= MAX_PATH + 1 ? fromWide(std::wstring_view(buf, n)) : std::string("C:\\");
    // Trailing separators go, but a drive root of three characters such as "C:\" keeps its own.
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
#else
    std::string dir = trimSpaces(environmentText("TMPDIR"));
    // Trailing slashes go but a lone "/" stays. The folder is used only if it is a directory this
    // user can write and enter; otherwise "/tmp" is returned.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    struct stat st {};
    const bool writable = !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                          ::access(dir.c_str(), W_OK | X_OK) == 0;
    return writable ? dir : "/tmp";
#endif
}

} // namespace ocnp
