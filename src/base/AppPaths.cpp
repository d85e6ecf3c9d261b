#include "base/AppPaths.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace ocnp {
namespace fs = std::filesystem;

namespace {
std::string g_appDir;
std::string g_exeName = "ocnp";

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}
} // namespace

void AppPaths::init(const std::string& argv0) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) exe = fs::absolute(argv0, ec);
    g_appDir = exe.parent_path().string();
    g_exeName = exe.stem().string();
    if (g_exeName.empty()) g_exeName = "ocnp";
}

void AppPaths::set(const std::string& appDir, const std::string& exeName) {
    g_appDir = appDir;
    g_exeName = exeName;
}

std::string AppPaths::appDir() {
    std::string d = g_appDir.empty() ? envOr("OCNP_APP_DIR", fs::current_path().string())
                                     : appDirFor(g_appDir, mayWriteIn(g_appDir));
    if (d == userDataDir()) {
        std::error_code ec;
        fs::create_directories(d, ec); // a folder that cannot be made fails later, where a file is written
    }
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\'))
        d.pop_back();
    return d;
}

std::string AppPaths::exeDir() {
    return g_appDir.empty() ? fs::current_path().string() : g_appDir;
}

std::string AppPaths::exeName() {
    return g_exeName;
}

std::string AppPaths::inAppDir(const std::string& fileName) {
    return (fs::path(appDir()) / fileName).string();
}

std::string AppPaths::driveRoot(char letter) {
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    char low = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    std::string var = std::string("OCNP_DRIVE_") + up;
    std::string home = envOr("HOME", "/tmp");
    return envOr(var.c_str(), home + "/ocnp/drive_" + low);
}

std::string AppPaths::mapPath(const std::string& p) {
#ifdef _WIN32
    return p;
#else
    std::string rest = p;
    std::string root;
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
    if (!configured.empty()) return configured;
    return mayWriteInExeDir ? exeDir : userDataDir();
}

std::string AppPaths::userDataDir() {
    const std::string xdg = envOr("XDG_DATA_HOME", "");
    if (!xdg.empty() && xdg[0] == '/') return (fs::path(xdg) / "ocnp").string();
    std::string home = envOr("HOME", "");
#ifndef _WIN32
    if (home.empty()) {
        const passwd* pw = getpwuid(getuid());
        if (pw && pw->pw_dir) home = pw->pw_dir;
    }
#endif
    std::error_code ec;
    if (home.empty()) home = fs::temp_directory_path(ec).string();
    return (fs::path(home) / ".local/share/ocnp").string();
}

bool AppPaths::mayWriteIn(const std::string& folder) {
    std::error_code ec;
#ifdef _WIN32
    return fs::is_directory(folder, ec);
#else
    const std::string f = fs::path(folder).lexically_normal().string();
    if (f == "/usr" || f.rfind("/usr/", 0) == 0) return false;
    return fs::is_directory(f, ec) && faccessat(AT_FDCWD, f.c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

} // namespace ocnp
