#pragma once
// Where the program lives and where the suite's Windows paths land on this machine.
#include <string>

namespace ocnp {

class AppPaths {
public:
    // Called once by main(). The folder and name come from the operating system, never from argv[0]
    // or the current folder; argv[0] is kept only for the message when the system cannot tell.
    // Returns false (and leaves the folder unset) when it cannot.
    static bool init(const std::string& argv0);
    // The running executable's full path as the operating system reports it (the module file name on
    // Windows, /proc/self/exe on Linux), in UTF-8; empty when the system cannot tell.
    static std::string executablePath();
    // A folder without its trailing separators, but a root keeps its own: "/", "C:\" stays "C:\"
    // (not the drive-relative "C:"), "\\server\share\" becomes "\\server\share".
    static std::string trimFolder(const std::string& folder);
    // Tests set both directly.
    static void set(const std::string& appDir, const std::string& exeName);

    // The application folder, trimmed as trimFolder() does: appDirFor() of the executable's folder,
    // made on first use when it is the user's data folder.
    static std::string appDir();
    // The folder of the running executable (the one set() gave in tests).
    static std::string exeDir();
    // The executable's file name without extension ("ocnp").
    static std::string exeName();
    // appDir() joined with a file name.
    static std::string inAppDir(const std::string& fileName);

    // Maps a path as the suite writes it to a path of this machine. On Windows it is returned unchanged.
    // Elsewhere a drive-letter path "C:\A\B" becomes <root of C>/A/B, where the root of a drive X is
    // the environment variable OCNP_DRIVE_X, else $HOME/ocnp/drive_x (x in lower case).
    // Backslashes become "/". Paths without a drive letter only get their separators changed.
    static std::string mapPath(const std::string& suitePath);
    static std::string driveRoot(char letter);

    // Where an installed program keeps its files. The application folder of an executable in exeDir is
    // OCNP_APP_DIR when set; else exeDir itself when the program may write there (a portable copy);
    // else the user's data folder, userDataDir().
    static std::string appDirFor(const std::string& exeDir, bool mayWriteInExeDir);
    // The user's own folder for this program: $XDG_DATA_HOME/ocnp when XDG_DATA_HOME is an absolute path,
    // else $HOME/.local/share/ocnp; on Windows %LOCALAPPDATA%\ocnp. Also where the error log goes when
    // the application folder cannot be written.
    static std::string userDataDir();
    // Whether the program may keep its files in a folder: it exists, this user can write it, and it is
    // not below /usr, which stays read-only even for root.
    static bool mayWriteIn(const std::string& folder);
};

} // namespace ocnp
