/*
 * Tests AppPaths, mainly how the folder for the program's data files is chosen. OCNP_APP_DIR comes
 * first, then the executable's folder when it may be written, and otherwise a per-user data folder
 * made on first use. It also checks how folders are trimmed and joined, that init locates the
 * running executable through the system rather than argv[0], and how drive-letter paths stored by
 * the suite map onto local folders. set fixes the executable's folder and name, while appDir and
 * inAppDir follow the environment at each call, since the tests change it after set.
 */
#include "base/AppPaths.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace ocnp {
namespace {
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

TEST(AppPaths, AppDirComesFromTheEnvironmentFirst) {
    TempDir exe; // a portable copy: a folder the program may write
    AppPaths::set(exe.str(), "ocnp");
    {
        ScopedEnv env("OCNP_APP_DIR", "/srv/app/");
        // The trailing slash of the variable is trimmed, and exeDir is unaffected by it.
        EXPECT_EQ(AppPaths::appDir(), "/srv/app");
        EXPECT_EQ(AppPaths::inAppDir("BASES.TXT"), (std::filesystem::path("/srv/app") / "BASES.TXT").string());
        EXPECT_EQ(AppPaths::exeDir(), exe.str()); // the executable stays where it is
    }
    {
        ScopedEnv env("OCNP_APP_DIR", std::nullopt);
        // A temporary folder is writable, so it counts as a portable copy and the data folder is
        // the executable's own.
        EXPECT_EQ(AppPaths::appDir(), exe.str());
        EXPECT_EQ(AppPaths::inAppDir("QDERR.LOG"), (std::filesystem::path(exe.str()) / "QDERR.LOG").string());
        EXPECT_EQ(AppPaths::exeName(), "ocnp");
    }
}

#ifndef _WIN32
TEST(AppPaths, ChoosesTheApplicationFolder) {
    struct Case {
        const char* what;
        std::optional<std::string> appDirEnv, xdgDataHome, home;
        bool mayWriteInExeDir;
        const char* chosen;
    };
    // Decision order for appDirFor: a non-empty OCNP_APP_DIR, then a writable executable folder,
    // then XDG_DATA_HOME/ocnp but only when it is absolute, then HOME/.local/share/ocnp.
    const Case cases[] = {
        {"OCNP_APP_DIR wins over a portable copy", "/srv/app", "/home/op/datos", "/home/op", true,
         "/srv/app"},
        {"OCNP_APP_DIR wins over the user's folder", "/srv/app", "/home/op/datos", "/home/op", false,
         "/srv/app"},
        {"an empty OCNP_APP_DIR is no setting", "", std::nullopt, "/home/op", true, "/opt/ocnp/bin"},
        {"portable copy: beside the executable", std::nullopt, "/home/op/datos", "/home/op", true,
         "/opt/ocnp/bin"},
        {"installed: XDG_DATA_HOME", std::nullopt, "/home/op/datos", "/home/op", false,
         "/home/op/datos/ocnp"},
        {"installed: no XDG_DATA_HOME", std::nullopt, std::nullopt, "/home/op", false,
         "/home/op/.local/share/ocnp"},
        {"installed: empty XDG_DATA_HOME", std::nullopt, "", "/home/op", false, "/home/op/.local/share/ocnp"},
        {"installed: a relative XDG_DATA_HOME is ignored", std::nullopt, "datos", "/home/op", false,
         "/home/op/.local/share/ocnp"},
    };
    for (const auto& c : cases) {
        ScopedEnv app("OCNP_APP_DIR", c.appDirEnv);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(AppPaths::appDirFor("/opt/ocnp/bin", c.mayWriteInExeDir), c.chosen) << c.what;
    }
}

TEST(AppPaths, NeverKeepsFilesBelowUsrNorInAMissingFolder) {
    TempDir writable;
    EXPECT_TRUE(AppPaths::mayWriteIn(writable.str()));
    // A missing path and a regular file are both not writable folders.
    EXPECT_FALSE(AppPaths::mayWriteIn(writable.file("missing")));
    std::ofstream(writable.file("a-file")) << "x";
    EXPECT_FALSE(AppPaths::mayWriteIn(writable.file("a-file")));
    // Read-only by convention, even for root.
    EXPECT_FALSE(AppPaths::mayWriteIn("/usr/bin"));
    // The path is normalised before the /usr test, so ".." cannot hide that it lies below /usr.
    EXPECT_FALSE(AppPaths::mayWriteIn("/usr/local/bin/../bin"));
    EXPECT_FALSE(AppPaths::mayWriteIn("/usr"));
}

TEST(AppPaths, AnInstalledProgramMakesItsFolderInTheUsersDataFolderOnFirstUse) {
    TempDir data;
    ScopedEnv app("OCNP_APP_DIR", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", data.file("share"));
    AppPaths::set("/usr/bin", "ocnp");
    const std::string expected = data.file("share") + "/ocnp";
    // The folder does not exist before the call, so it is appDir itself that creates it.
    ASSERT_FALSE(std::filesystem::exists(expected));
    EXPECT_EQ(AppPaths::appDir(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(AppPaths::inAppDir("V_MV_VENTAS_startup_perf.log"), expected + "/V_MV_VENTAS_startup_perf.log");
    EXPECT_EQ(AppPaths::exeDir(), "/usr/bin");
}
#endif

// The folder and name come from the operating system: a relative argv[0] started from another folder
// must not turn the current folder into the application folder.
TEST(AppPaths, InitTakesTheRunningExecutableNotTheCurrentFolder) {
    namespace fs = std::filesystem;
    ScopedEnv env("OCNP_APP_DIR", std::nullopt);
    ocnp::testing::TempDir elsewhere;
    const fs::path before = fs::current_path();
    // From a different current folder, a relative argv[0] would resolve into elsewhere, which is
    // what the test rules out.
    fs::current_path(elsewhere.path());
    const bool located = AppPaths::init("ocnp");
    const std::string dir = AppPaths::appDir();
    // The current folder is restored before any ASSERT, so a failure does not leave later tests
    // running elsewhere.
    fs::current_path(before);

    ASSERT_TRUE(located);
    EXPECT_NE(fs::path(dir), elsewhere.path());
    // The name comes from the real test binary, not from the "ocnp" passed in.
    EXPECT_NE(AppPaths::exeName(), "ocnp");
#ifdef _WIN32
    const std::string exe = AppPaths::exeName() + ".exe";
#else
    const std::string exe = AppPaths::exeName();
#endif
    EXPECT_TRUE(fs::exists(fs::path(dir) / exe)) << dir << " / " << exe;
    EXPECT_EQ(fs::path(AppPaths::executablePath()), fs::path(dir) / exe);
}

// A root keeps its separator: "C:" alone would mean the current folder of drive C.
TEST(AppPaths, TrimsTrailingSeparatorsButKeepsRoots) {
    // Repeated trailing separators collapse. A drive root and "/" keep one separator, "C:" stays
    // as it is, and a UNC share loses only the trailing separator.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"c:/", "c:/"},
        {"C:", "C:"},
        {"C:\\Program Files\\ocnp\\", "C:\\Program Files\\ocnp"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"\\\\server\\share\\ocnp\\\\", "\\\\server\\share\\ocnp"},
        {"/", "/"},
        {"//", "/"},
        {"/opt/ocnp/", "/opt/ocnp"},
        {"relative\\", "relative"},
    };
    for (const auto& [folder, trimmed] : cases)
        EXPECT_EQ(AppPaths::trimFolder(folder), trimmed) << folder;
}

#ifdef _WIN32
TEST(AppPaths, FilesBesideTheProgramAtADriveRootOrOnAShare) {
    ScopedEnv env("OCNP_APP_DIR", std::nullopt);
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\", "C:\\V_MV_VENTAS_startup_perf.log"},
        {"D:\\ocnp\\", "D:\\ocnp\\V_MV_VENTAS_startup_perf.log"},
        {"\\\\server\\share\\", "\\\\server\\share\\V_MV_VENTAS_startup_perf.log"},
        {"\\\\server\\share\\ocnp", "\\\\server\\share\\ocnp\\V_MV_VENTAS_startup_perf.log"},
    };
    for (const auto& [folder, file] : cases) {
        AppPaths::set(folder, "ocnp");
        // Joining never doubles the separator, whether at a drive root or on a share.
        EXPECT_EQ(AppPaths::inAppDir("V_MV_VENTAS_startup_perf.log"), file) << folder;
    }
    // A root in OCNP_APP_DIR also stays "C:\" rather than being trimmed to "C:".
    ScopedEnv root("OCNP_APP_DIR", "C:\\");
    EXPECT_EQ(AppPaths::appDir(), "C:\\");
    EXPECT_EQ(AppPaths::inAppDir("ZO000zi.INI"), "C:\\ZO000zi.INI");
}

// An installed copy (below Program Files, which a standard user cannot write) keeps its files in the
// user's own folder, made on first use; a copy anywhere else keeps them beside the program.
TEST(AppPaths, AnInstalledCopyKeepsItsFilesInTheUsersFolder) {
    ScopedEnv env("OCNP_APP_DIR", std::nullopt);
    ScopedEnv pf("ProgramFiles", "C:\\Program Files");
    ScopedEnv pf64("ProgramW6432", "C:\\Program Files");
    ScopedEnv pf86("ProgramFiles(x86)", "C:\\Program Files (x86)");
    TempDir local;
    ScopedEnv localAppData("LOCALAPPDATA", local.str());
    const std::string user = local.str() + "\\ocnp";
    // The match ignores case and slash direction and includes the x86 folder and the folder
    // itself. "Program Files Extra" does not count, because the prefix must end at a separator,
    // and a share's "Program Files" is not the local one.
    const std::pair<const char*, std::string> cases[] = {
        {"C:\\Program Files\\ocnp", user},
        {"c:\\program files\\OCNP\\", user},
        {"C:/Program Files/ocnp", user},
        {"C:\\Program Files (x86)\\ocnp", user},
        {"C:\\Program Files", user},
        {"C:\\Program Files Extra\\ocnp", "C:\\Program Files Extra\\ocnp"},
        {"D:\\ocnp", "D:\\ocnp"},
        {"\\\\server\\share\\Program Files\\ocnp", "\\\\server\\share\\Program Files\\ocnp"},
    };
    for (const auto& [folder, chosen] : cases) {
        AppPaths::set(folder, "ocnp");
        EXPECT_EQ(AppPaths::appDir(), chosen) << folder;
    }
    // LOCALAPPDATA\ocnp is created by the appDir calls above.
    EXPECT_TRUE(std::filesystem::is_directory(user));
    EXPECT_EQ(AppPaths::userDataDir(), user);
}

// On Windows the suite's paths are this machine's paths.
TEST(AppPaths, WindowsPathsAreNotMapped) {
    ScopedEnv dc("OCNP_DRIVE_C", "/data/c");
    // Even with OCNP_DRIVE_C set, every path comes back unchanged.
    for (const char* p : {"C:\\OC_DIDUV", "d:\\x\\y", "\\\\server\\share\\x", "datos\\base.mdb"})
        EXPECT_EQ(AppPaths::mapPath(p), p);
}
#else

TEST(AppPaths, MapsSuitePathsOntoThisMachine) {
    ScopedEnv home("HOME", "/home/op");
    struct Case {
        const char* suitePath;
        std::optional<std::string> driveC, driveD;
        const char* mapped;
    };
    // The drive letter picks OCNP_DRIVE_C or OCNP_DRIVE_D, with the root's trailing slash dropped
    // so "/" gives "/OC_DIDUV". An unset drive maps to HOME/ocnp/drive_c or drive_d. Backslashes
    // become slashes, and a trailing one is kept. "D:x" maps to the drive's root. Paths that are
    // rooted, relative, already POSIX or empty keep their form.
    const Case cases[] = {
        {"C:\\OC_DIDUV", "/data/c", std::nullopt, "/data/c/OC_DIDUV"},
        {"C:\\OC_DIDUV", "/data/c/", std::nullopt, "/data/c/OC_DIDUV"},
        {"C:\\OC_DIDUV", std::nullopt, std::nullopt, "/home/op/ocnp/drive_c/OC_DIDUV"},
        {"c:\\OC_DIDUV\\", "/data/c", std::nullopt, "/data/c/OC_DIDUV/"},
        {"C:\\OC_DIDUV", "/", std::nullopt, "/OC_DIDUV"},
        {"d:\\x\\y", std::nullopt, "/mnt/d", "/mnt/d/x/y"},
        {"d:\\x\\y", std::nullopt, std::nullopt, "/home/op/ocnp/drive_d/x/y"},
        {"D:x", std::nullopt, "/mnt/d", "/mnt/d/x"},
        {"\\datos\\base.mdb", "/data/c", std::nullopt, "/datos/base.mdb"},
        {"datos\\base.mdb", "/data/c", std::nullopt, "datos/base.mdb"},
        {"/already/posix", "/data/c", std::nullopt, "/already/posix"},
        {"", "/data/c", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        ScopedEnv dc("OCNP_DRIVE_C", c.driveC);
        ScopedEnv dd("OCNP_DRIVE_D", c.driveD);
        EXPECT_EQ(AppPaths::mapPath(c.suitePath), c.mapped) << c.suitePath;
    }
}
#endif

} // namespace
} // namespace ocnp
