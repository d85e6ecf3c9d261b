/*
 * Builds the desktop shortcut that starts this program on a given connection. The small helpers
 * supply its pieces: the arguments text, the name, the target and the desktop folder, which comes
 * from the Windows shell on Windows and from the XDG user-dirs file or ~/Desktop elsewhere.
 * CrearAccesoDirecto runs these as labelled steps in a fixed order through a Routine, which
 * reports a failing step and goes on to the next one. Any step that finds the shortcut present
 * sets `exists`, and the loop stops after that step. Saving opens the file for exclusive creation,
 * so a shortcut made by someone else between the check and the save is kept as it is.
 */
#include "access/DesktopShortcut.h"

#include "base/AppPaths.h"
#include "base/FilePath.h"
#include "base/Operator.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "outside/Utility.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include "access/ShellLink.h"
#include "base/WideText.h"

#include <shlobj.h>
#include <windows.h>
#endif

namespace ocnp::access {

using outside::trim;

std::string shortcutArguments(const std::string& server, const std::string& database,
                              const std::string& user) {
    // The password field is always written empty. Server "S1", database "D" and user "U" give " ;
    // @server=S1; @dbname=D; @usuario=U; @Password=; ..." with the fixed tail.
    return " ; @server=" + server + "; @dbname=" + database + "; @usuario=" + user +
           "; @Password=; @ParametroAdicional=; oska@ ; @UsuarioLogeado = ; @Caja=;";
}

std::string shortcutName(const std::string& appTitle) {
    const std::string title = trim(appTitle);
    // The title is trimmed before the blank test, so a title of only spaces also falls back to the
    // executable's name.
    return title.empty() ? AppPaths::exeName() : title;
}

std::string shortcutTarget() {
#ifdef _WIN32
    return outside::folderWithSeparator(AppPaths::exeDir()) + AppPaths::exeName() + ".exe";
#else
    return outside::folderWithSeparator(AppPaths::exeDir()) + AppPaths::exeName();
#endif
}

namespace {

#ifndef _WIN32
// The value of XDG_DESKTOP_DIR in user-dirs.dirs ("$HOME/Desktop" or an absolute path), "" when absent.
std::string configuredDesktop(const std::string& home) {
    std::string config = environmentText("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored, and home + "/.config" is used instead.
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::ifstream in(filePath(config + "/user-dirs.dirs"));
    std::string line;
    while (std::getline(in, line)) {
        // A line ending in CRLF loses its '\r', so the closing quote test below still sees the
        // quote last.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = trim(line);
        if (t.rfind("XDG_DESKTOP_DIR", 0) != 0) continue;
        auto eq = t.find('=');
        // The text between the 15-character name and '=' must be blank, so a line like
        // "XDG_DESKTOP_DIRX=..." is skipped.
        if (eq == std::string::npos || trim(t.substr(15, eq - 15)) != "") continue;
        std::string value = trim(t.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home "/home/u", "$HOME/Desktop" becomes "/home/u/Desktop".
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        // A value that is still relative is passed over, and the search goes on with the next
        // line.
        if (!value.empty() && value[0] == '/') return value;
    }
    return {};
}
#endif

// Desktop-entry string values: backslash and control characters escaped.
std::string escapeValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of the Exec key: in double quotes, with the reserved characters escaped, and "%" doubled
// so that it is never read as a field code.
std::string execArgument(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // 'a"b' becomes "a\"b" in quotes, and "50%" becomes "50%%" in quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string desktopFolder() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, buf))) return {};
    return fromWide(buf);
#else
    std::string home = environmentText("HOME");
    // Trailing slashes are dropped ("/home/u/" gives "/home/u"), but a lone "/" stays so that home
    // is not emptied.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.empty()) return {};
    std::string configured = configuredDesktop(home);
    return configured.empty() ? home + "/Desktop" : configured;
#endif
}

std::string shortcutPath(const std::string& folder, const std::string& name) {
#ifdef _WIN32
    return folder + "\\" + name + ".lnk";
#else
    return folder + "/" + name + ".desktop";
#endif
}

std::string desktopEntryText(const std::string& name, const std::string& target, const std::string& arguments,
                             const std::string& icon) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + escapeValue(name) + "\n";
    // Quoting comes first and value escaping second, so each backslash added by execArgument is
    // doubled again. For example, 'a"b' ends up as "a\\"b" in quotes in the file.
    text += "Exec=" + escapeValue(execArgument(target) + " " + execArgument(arguments)) + "\n";
    text += "Icon=" + escapeValue(icon) + "\n";
    text += "Terminal=false\n";
    return text;
}

void CrearAccesoDirecto(const std::string& server, const std::string& database, const std::string& user,
                        const std::string& appTitle) {
    Operator& op = currentOperator();
    std::string folder, name, path, target, arguments;
    bool exists = false;
    bool saved = false;
    // A failing step is reported and the next one runs; a shortcut found there ends the routine.
    Routine routine("CrearAccesoDirecto", [&op](const ErrorInfo& e) {
        op.messageBox("Se ha producido un error: " + e.description, kCritical, "Error");
        return StepAnswer::Next;
    });
    // The order matters: path needs folder and name, and save needs all the texts before it.
    const Routine::Step steps[] = {
        {"folder",
         [&] {
             folder = desktopFolder();
             if (folder.empty()) throw RaisedError(76, "No se encontró la carpeta del escritorio");
         }},
        {"name", [&] { name = shortcutName(appTitle); }},
        {"path", [&] { path = shortcutPath(folder, trim(name)); }},
        {"target", [&] { target = shortcutTarget(); }},
        {"exists",
         [&] {
             std::error_code ec;
             // The error_code overload makes an unreadable path count as absent instead of
             // throwing out of the step.
             exists = std::filesystem::exists(filePath(path), ec);
             if (exists) op.messageBox("El acceso directo ya existe.", kInformation, "Acceso Directo");
         }},
        {"arguments", [&] { arguments = shortcutArguments(server, database, user); }},
        {"save",
         [&] {
             // An empty folder already raised error 76 in the folder step; the Routine reported it
             // and kept running, so this step has to skip the save.
             if (folder.empty()) return; // already reported
#ifdef _WIN32
             // No working folder: the program finds its files beside its executable, not there.
             if (!saveShellLink(path, ShellLinkData{target, arguments, "", target, 0})) {
                 // Another press or program made it since the check: it stays as it is.
                 exists = true;
                 op.messageBox("El acceso directo ya existe.", kInformation, "Acceso Directo");
                 return;
             }
#else
             std::error_code ec;
             // A failure here is ignored; it shows up as the openFile error just below.
             std::filesystem::create_directories(filePath(folder), ec);
             // "x": never replaces a file that appeared since the check.
             std::FILE* f = openFile(path, "wx");
             if (!f && errno == EEXIST) {
                 exists = true; // made since the check: it stays as it is
                 op.messageBox("El acceso directo ya existe.", kInformation, "Acceso Directo");
                 return;
             }
             if (!f) throw RaisedError(75, "No se pudo crear " + path + ": " + fileErrorText(errno));
             const std::string text = desktopEntryText(trim(name), target, arguments, target);
             // The write and the close are checked separately; a partial file is removed so that a
             // later press does not find a broken launcher and call it existing.
             const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
             const bool closed = std::fclose(f) == 0;
             if (!written || !closed) {
                 std::filesystem::remove(filePath(path), ec);
                 throw RaisedError(75, "No se pudo escribir " + path);
             }
             // Desktops start only launchers marked executable.
             std::filesystem::permissions(
                 filePath(path), std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec,
                 std::filesystem::perm_options::add, ec);
#endif
             // This line is reached only when nothing was thrown and the file (or link) was
             // actually made.
             saved = true;
         }},
        {"confirm",
         [&] {
             // A shortcut that was not saved is not reported as created.
             if (saved)
                 op.messageBox("Acceso directo creado correctamente en el escritorio.", kInformation,
                               "Acceso Directo");
         }},
    };
    routine.run([&] {
        for (const Routine::Step& step : steps) {
            routine.step(step.label, step.action);
            // After a step sets `exists`, whether the check step or the save step, no later step
            // runs, so the confirmation message is never shown.
            if (exists) return;
        }
    });
}

} // namespace ocnp::access
