#pragma once
// Runs the real ocnp executable as a child process with its own environment, and collects what it
// printed and how it ended.
#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include "support/TempDir.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ocnp::testing {

struct ProgramResult {
    int exitCode = -1; // -1 when it did not end normally (a signal; on Windows an exception code)
    int signal = 0;
    std::string out;
    std::string err;
    std::string rawOut, rawErr; // as written (on Windows `out` and `err` read each CR LF as LF)
    long maxRssKb = 0;     // the child's peak resident memory
    double seconds = 0;    // wall time from start to end
    double cpuSeconds = 0; // user + system time of the child and the children it waited for
    double userSeconds = 0, systemSeconds = 0; // the two apart (not on Windows)
};

// Where a text's line ends are not all CR LF (a LF without its CR, or a CR alone, which on a console
// sends the cursor back over the line): the offset of the first, or npos.
inline size_t firstLineEndNotCrLf(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return i;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return i;
    }
    return std::string::npos;
}

// Where a child's output is caught: two files in a folder of their own, so that the working folder holds
// only what the program itself wrote there.
inline std::filesystem::path capturedOut(const TempDir& capture) { return capture.path() / "stdout"; }
inline std::filesystem::path capturedErr(const TempDir& capture) { return capture.path() / "stderr"; }

// A file's whole content (empty when it cannot be read); the path reaches the system as written.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// `env` with every variable that would give the program a display removed: it runs as in batch mode.
inline std::map<std::string, std::string> withoutDisplay(std::map<std::string, std::string> env) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env[name] = "<unset>";
    return env;
}

// `env` entries override the current environment; the value "<unset>" removes the variable.
inline void mergeEnvironment(std::map<std::string, std::string>& merged,
                             const std::map<std::string, std::string>& env) {
    for (const auto& [k, v] : env) {
        if (v == "<unset>")
            merged.erase(k);
        else
            merged[k] = v;
    }
}

#ifdef _WIN32
inline std::wstring wideText(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

inline std::string utf8Text(const std::wstring& w) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// One argument on a command line, quoted as the C run-time splits it back into argv.
inline std::wstring quotedArgument(const std::wstring& arg) {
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

inline ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& workDir) {
    // Variable names ignore case on Windows: compare them in upper case, keep them as written.
    std::map<std::string, std::pair<std::string, std::string>> byUpper;
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
            const std::string kv = utf8Text(e);
            const auto eq = kv.find('=', 1); // "=C:=C:\\x" entries start with '='
            if (eq != std::string::npos)
                byUpper[upper(kv.substr(0, eq))] = {kv.substr(0, eq), kv.substr(eq + 1)};
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [k, v] : env) {
        if (v == "<unset>")
            byUpper.erase(upper(k));
        else
            byUpper[upper(k)] = {k, v};
    }
    std::wstring envBlock;
    for (const auto& [u, kv] : byUpper)
        envBlock += wideText(kv.first + "=" + kv.second) + L'\0';
    envBlock += L'\0';

    std::wstring line = quotedArgument(wideText(exe));
    for (const auto& a : args)
        line += L" " + quotedArgument(wideText(a));

    const TempDir capture;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto openOut = [&](const std::filesystem::path& path) {
        return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE out = openOut(capturedOut(capture)), err = openOut(capturedErr(capture));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    ProgramResult r;
    const auto started = std::chrono::steady_clock::now();
    const BOOL ok = CreateProcessW(wideText(exe).c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, envBlock.data(),
                                   wideText(workDir).c_str(), &si, &pi);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (ok) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        // An unhandled exception ends the process with its code (0xC0000005 and the like): a crash.
        if (code >= 0xC0000000u)
            r.signal = static_cast<int>(code);
        else
            r.exitCode = static_cast<int>(code);
        PROCESS_MEMORY_COUNTERS pmc{};
        if (GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc))
            r.maxRssKb = static_cast<long>(pmc.PeakWorkingSetSize / 1024);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The C run-time writes "\r\n" for every "\n" of a text stream: the tests compare plain lines.
    auto plainLines = [](std::string text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
        return out;
    };
    r.rawOut = slurp(capturedOut(capture));
    r.rawErr = slurp(capturedErr(capture));
    r.out = plainLines(r.rawOut);
    r.err = plainLines(r.rawErr);
    return r;
}
#else
inline ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& workDir) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    mergeEnvironment(merged, env);
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings = {exe};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const TempDir capture;
    const std::string outFile = capturedOut(capture).string(), errFile = capturedErr(capture).string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    ProgramResult r;
    pid_t pid = 0;
    auto started = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    r.maxRssKb = usage.ru_maxrss;
    r.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    r.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    r.cpuSeconds = r.userSeconds + r.systemSeconds;
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = r.rawOut = slurp(outFile);
    r.err = r.rawErr = slurp(errFile);
    return r;
}

#endif

} // namespace ocnp::testing
