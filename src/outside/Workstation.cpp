// The workstation object: names of this machine and its user, the temporary folder, opening documents.
#include "outside/Utility.h"

#include "base/ProgramFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#ifdef _WIN32
#include "base/WideText.h"

#include <windows.h>

#include <shellapi.h>
#include <vector>

namespace ocnp::outside {

namespace {
// One argument on a Windows command line, quoted as the C run-time splits it back.
std::wstring quoteArgument(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}
} // namespace

std::string Workstation::machineName() {
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buf, &n)) return {};
    return fromWide(std::wstring_view(buf, n));
}

std::string Workstation::userName() {
    wchar_t buf[257] = {};
    DWORD n = 257;
    if (!GetUserNameW(buf, &n) || n == 0) return {};
    return fromWide(std::wstring_view(buf, n - 1)); // n counts the terminating null
}

bool Workstation::shellOpen(const std::string& target) {
    if (trim(target).empty()) return false;
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", toWide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
}

bool Workstation::startDetached(const std::string& program, const std::string& argument, bool searchPath) {
    std::wstring prog = toWide(program);
    std::wstring line = quoteArgument(prog) + L" " + quoteArgument(toWide(argument));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Without searchPath the program is named exactly; with it CreateProcess looks it up itself.
    if (!CreateProcessW(searchPath ? nullptr : prog.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

} // namespace ocnp::outside

#else
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ocnp::outside {

namespace {
std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? trim(v) : std::string();
}
} // namespace

std::string Workstation::machineName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return envText("HOSTNAME");
    return buf;
}

std::string Workstation::userName() {
    std::string user = envText("USER");
    if (user.empty()) user = envText("LOGNAME");
    if (!user.empty()) return user;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

bool Workstation::shellOpen(const std::string& target) {
    if (trim(target).empty()) return false;
    std::string opener = envText("OCNP_SHELL_OPEN");
    if (opener.empty()) opener = "xdg-open";
    // A target that starts with "-" would read as an option of the opener.
    std::string arg = target[0] == '-' ? "./" + target : target;

    return startDetached(opener, arg, true);
}

bool Workstation::startDetached(const std::string& program, const std::string& argument, bool searchPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string prog = program, arg = argument;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = searchPath ? ::posix_spawnp(&pid, prog.c_str(), &actions, nullptr, argv, environ)
                        : ::posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The program may run for as long as it likes: reap it aside, never wait here.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace ocnp::outside
#endif

namespace ocnp::outside {

std::string Workstation::systemFolder() {
    return systemTempDir();
}

} // namespace ocnp::outside
