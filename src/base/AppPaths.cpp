#include "base/AppPaths.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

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
    std::string d = envOr("OCNP_APP_DIR", g_appDir);
    if (d.empty()) d = fs::current_path().string();
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    return d;
}

std::string AppPaths::exeDir() {
    std::string d = g_appDir.empty() ? fs::current_path().string() : g_appDir;
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    return d;
}

std::string AppPaths::exeName() { return g_exeName; }

std::string AppPaths::inAppDir(const std::string& fileName) { return (fs::path(appDir()) / fileName).string(); }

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
    while (!root.empty() && root.back() == '/') root.pop_back();
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    return root + rest;
#endif
}

} // namespace ocnp
