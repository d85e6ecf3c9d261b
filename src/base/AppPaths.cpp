/*
 * Holds the program's folder and name in two process-wide globals, filled by init from the running
 * executable's path or directly by set. From them it derives the application folder: OCNP_APP_DIR
 * when given, otherwise the executable's folder when that folder may be written (on Windows, when
 * it is not below Program Files), otherwise a per-user data folder, which is created when chosen.
 * Until init or set succeeds, appDir falls back to OCNP_APP_DIR or the current folder, and exeName
 * gives "ocnp". mapPath turns drive-letter paths into paths under per-letter roots on every
 * platform but Windows.
 */
#include "base/AppPaths.h"

#include "base/AsciiText.h"
#include "base/FilePath.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include "base/WideText.h"

#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace ocnp {
namespace fs = std::filesystem;

namespace {
// Empty until init or set fills it; while it is empty, appDir and exeDir use their fallbacks.
std::string g_appDir;
std::string g_exeName = "ocnp";

// A variable set to empty text counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
    std::string v = environmentText(name);
    return v.empty() ? fallback : v;
}

#ifdef _WIN32
// Below Program Files, where installers put programs and a standard user cannot write.
bool belowProgramFiles(const std::string& dir) {
    // Folding case and turning '/' into '\\' lets either separator and any casing compare equal.
    auto lower = [](std::string s) {
        for (char& c : s) {
            c = c == '/' ? '\\' : lowerAscii(c);
        }
        return s;
    };
    const std::string d = lower(dir);
    for (const char* var : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
        std::string root = lower(environmentText(var));
        // Trailing separators are dropped so that a root given as "C:\Program Files\" still
        // matches.
        while (!root.empty() && root.back() == '\\')
            root.pop_back();
        // The prefix must end at a separator or at the end. "c:\program files (x86)\app" does not
        // match the root "c:\program files", since a blank follows, but it does match the
        // ProgramFiles(x86) root.
        if (!root.empty() && d.rfind(root, 0) == 0 && (d.size() == root.size() || d[root.size()] == '\\'))
            return true;
    }
    return false;
}
#endif
} // namespace

bool AppPaths::init(const std::string& argv0) {
    const std::string exe = executablePath();
    // When the executable cannot be located, the globals stay as they were and the caller sees
    // false.
    if (exe.empty()) return false;
#ifdef _WIN32
    // Split by hand: the path is UTF-8, not the code page fs::path would assume for narrow text.
    const std::size_t cut = exe.find_last_of("\\/");
    // With no separator the folder is empty; "C:" is given back its backslash just below, because
    // "C:" alone means the current folder on that drive.
    std::string dir = exe.substr(0, cut == std::string::npos ? 0 : cut);
    if (dir.size() == 2 && dir[1] == ':') dir += '\\'; // the drive root keeps its separator
    std::string file = exe.substr(cut == std::string::npos ? 0 : cut + 1);
    const std::size_t dot = file.find_last_of('.');
    g_appDir = dir;
    // Only the last extension goes ("ocnp.exe" gives "ocnp"); a name whose only dot comes first,
    // like ".x", is kept whole.
    g_exeName = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
#else
    const fs::path p(exe);
    g_appDir = p.parent_path().string();
    g_exeName = p.stem().string();
#endif
    if (g_exeName.empty()) g_exeName = "ocnp";
    return true;
}

std::string AppPaths::executablePath() {
#ifdef _WIN32
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // from 260 and the loop retries. Once the buffer reaches 32768 wide characters, a
        // still-truncated result gives an empty path.
        if (n < buf.size()) {
            return fromWide(std::wstring_view(buf.data(), n));
        }
        if (buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call only reports the size needed.
    _NSGetExecutablePath(nullptr, &size);
    std::string out(size, '\0');
    if (_NSGetExecutablePath(out.data(), &size) != 0) return {};
    // The buffer may be longer than the path, so the text is cut at its first NUL.
    out.resize(std::char_traits<char>::length(out.c_str()));
    std::error_code ec;
    const fs::path canonical = fs::canonical(out, ec);
    // Symbolic links are resolved when possible; otherwise the raw path is returned.
    return ec ? out : canonical.string();
#else
    std::error_code ec;
    // The link names the running binary even when it was started through another link.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
#endif
}

std::string AppPaths::trimFolder(const std::string& folder) {
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    const bool drive =
        folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':';
    // What must stay: "/" for a POSIX root, "X:\" for a drive root.
    const std::size_t keep = drive ? (folder.size() > 2 && isSep(folder[2]) ? 3 : 2) : 1;
    std::string d = folder;
    while (d.size() > keep && isSep(d.back()))
        d.pop_back();
    return d;
}

// Both values are stored exactly as given, without the fallback to "ocnp" that init applies to an
// empty name.
void AppPaths::set(const std::string& appDir, const std::string& exeName) {
    g_appDir = appDir;
    g_exeName = exeName;
}

std::string AppPaths::appDir() {
#ifdef _WIN32
    // The suite's programs keep their files beside the executable on Windows, but for an installed
    // copy: below Program Files a standard user may not write, and the user's own folder takes them.
    const bool besideExe = !belowProgramFiles(g_appDir);
#else
    // Outside Windows the executable's folder is used only when it really exists and is writable.
    const bool besideExe = !g_appDir.empty() && mayWriteIn(g_appDir);
#endif
    std::string d = g_appDir.empty() ? envOr("OCNP_APP_DIR", pathText(fs::current_path()))
                                     : appDirFor(g_appDir, besideExe);
    // Only the per-user folder is created; a folder named by OCNP_APP_DIR, or the executable's
    // folder, is taken as it is.
    if (d == userDataDir()) {
        std::error_code ec;
        fs::create_directories(filePath(d),
                               ec); // a folder that cannot be made fails later, where a file is written
    }
    return trimFolder(d);
}

std::string AppPaths::exeDir() {
    return trimFolder(g_appDir.empty() ? pathText(fs::current_path()) : g_appDir);
}

std::string AppPaths::exeName() {
    return g_exeName;
}

std::string AppPaths::inAppDir(const std::string& fileName) {
    return joinPath(appDir(), fileName);
}

std::string AppPaths::driveRoot(char letter) {
    // For letter 'c' this reads OCNP_DRIVE_C and otherwise gives "$HOME/ocnp/drive_c", with HOME
    // defaulting to /tmp.
    const std::string var = std::string("OCNP_DRIVE_") + upperAscii(letter);
    const std::string home = envOr("HOME", "/tmp");
    return envOr(var.c_str(), home + "/ocnp/drive_" + lowerAscii(letter));
}

std::string AppPaths::mapPath(const std::string& p) {
#ifdef _WIN32
    return p;
#else
    std::string rest = p;
    std::string root;
    // "C:\Datos\x.txt" becomes the C root followed by "/Datos/x.txt". A path without a drive only
    // has its backslashes turned into slashes.
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        root = driveRoot(p[0]);
        rest = p.substr(2);
    }
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (root.empty()) return rest;
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    return root + rest;
#endif
}

std::string AppPaths::appDirFor(const std::string& exeDir, bool mayWriteInExeDir) {
    const std::string configured = envOr("OCNP_APP_DIR", "");
    // OCNP_APP_DIR overrides the executable's folder and the writability test alike.
    if (!configured.empty()) return configured;
    return mayWriteInExeDir ? exeDir : userDataDir();
}

std::string AppPaths::userDataDir() {
#ifdef _WIN32
    // The user's own local application data (C:\Users\<user>\AppData\Local), which a standard user can
    // always write, wherever the program itself is installed.
    std::string local = envOr("LOCALAPPDATA", "");
    if (local.empty()) {
        std::error_code ec;
        local = pathText(fs::temp_directory_path(ec));
    }
    return joinPath(trimFolder(local), "ocnp");
#else
    const std::string xdg = envOr("XDG_DATA_HOME", "");
    // A relative XDG_DATA_HOME is ignored and the HOME-based folder is used instead.
    if (!xdg.empty() && xdg[0] == '/') return joinPath(xdg, "ocnp");
    std::string home = envOr("HOME", "");
    if (home.empty()) {
        // With no HOME, the account's home directory from the password database is used, and
        // failing that the temporary folder.
        const passwd* pw = getpwuid(getuid());
        if (pw && pw->pw_dir) home = pw->pw_dir;
    }
    std::error_code ec;
    if (home.empty()) home = pathText(fs::temp_directory_path(ec));
    return joinPath(home, ".local/share/ocnp");
#endif
}

bool AppPaths::mayWriteIn(const std::string& folder) {
    std::error_code ec;
#ifdef _WIN32
    // On Windows this only checks that the folder exists; Program Files is handled separately by
    // belowProgramFiles.
    return fs::is_directory(filePath(folder), ec);
#else
    const std::string f = fs::path(folder).lexically_normal().string();
    // The path is normalised first, so "/usr/./lib" is refused just as "/usr/lib" is.
    if (f == "/usr" || f.rfind("/usr/", 0) == 0) return false;
    // AT_EACCESS checks write access with the process's effective ids.
    return fs::is_directory(f, ec) && faccessat(AT_FDCWD, f.c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

} // namespace ocnp
