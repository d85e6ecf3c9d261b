#include "base/AppPaths.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ocnp {
namespace {
using ocnp::testing::ScopedEnv;

TEST(AppPaths, AppDirComesFromTheEnvironmentFirst) {
#ifdef _WIN32
    const std::string installed = "C:\\ocnp\\bin", site = "D:\\app", sep = "\\";
#else
    const std::string installed = "/opt/ocnp/bin", site = "/srv/app", sep = "/";
#endif
    AppPaths::set(installed, "ocnp");
    {
        ScopedEnv env("OCNP_APP_DIR", site + sep);
        EXPECT_EQ(AppPaths::appDir(), site);
        EXPECT_EQ(AppPaths::inAppDir("BASES.TXT"), site + sep + "BASES.TXT");
    }
    {
        ScopedEnv env("OCNP_APP_DIR", std::nullopt);
        EXPECT_EQ(AppPaths::appDir(), installed);
        EXPECT_EQ(AppPaths::inAppDir("QDERR.LOG"), installed + sep + "QDERR.LOG");
        EXPECT_EQ(AppPaths::exeName(), "ocnp");
    }
}

// The folder and name come from the operating system: a relative argv[0] started from another folder
// must not turn the current folder into the application folder.
TEST(AppPaths, InitTakesTheRunningExecutableNotTheCurrentFolder) {
    namespace fs = std::filesystem;
    ScopedEnv env("OCNP_APP_DIR", std::nullopt);
    ocnp::testing::TempDir elsewhere;
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());
    const bool located = AppPaths::init("ocnp");
    const std::string dir = AppPaths::appDir();
    fs::current_path(before);

    ASSERT_TRUE(located);
    EXPECT_NE(fs::path(dir), elsewhere.path());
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
        EXPECT_EQ(AppPaths::inAppDir("V_MV_VENTAS_startup_perf.log"), file) << folder;
    }
    ScopedEnv root("OCNP_APP_DIR", "C:\\");
    EXPECT_EQ(AppPaths::appDir(), "C:\\");
    EXPECT_EQ(AppPaths::inAppDir("ZO000zi.INI"), "C:\\ZO000zi.INI");
}

// On Windows the suite's paths are this machine's paths.
TEST(AppPaths, WindowsPathsAreNotMapped) {
    ScopedEnv dc("OCNP_DRIVE_C", "/data/c");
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
