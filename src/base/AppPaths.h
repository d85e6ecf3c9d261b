#pragma once
// Where the program lives and where the suite's Windows paths land on this machine.
#include <string>

namespace ocnp {

class AppPaths {
public:
    // Called once by main() with argv[0].
    static void init(const std::string& argv0);
    // Tests set both directly.
    static void set(const std::string& appDir, const std::string& exeName);

    // The application folder, without a trailing separator. OCNP_APP_DIR overrides it.
    static std::string appDir();
    // The folder the executable is in, whatever OCNP_APP_DIR says (a shortcut must start the program).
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
};

} // namespace ocnp
