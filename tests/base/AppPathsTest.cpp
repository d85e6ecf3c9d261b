#include "base/AppPaths.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ocnp {
namespace {
using ocnp::testing::ScopedEnv;

TEST(AppPaths, AppDirComesFromTheEnvironmentFirst) {
    AppPaths::set("/opt/ocnp/bin", "ocnp");
    {
        ScopedEnv env("OCNP_APP_DIR", "/srv/app/");
        EXPECT_EQ(AppPaths::appDir(), "/srv/app");
        EXPECT_EQ(AppPaths::inAppDir("BASES.TXT"), "/srv/app/BASES.TXT");
    }
    {
        ScopedEnv env("OCNP_APP_DIR", std::nullopt);
        EXPECT_EQ(AppPaths::appDir(), "/opt/ocnp/bin");
        EXPECT_EQ(AppPaths::inAppDir("QDERR.LOG"), "/opt/ocnp/bin/QDERR.LOG");
        EXPECT_EQ(AppPaths::exeName(), "ocnp");
    }
}

TEST(AppPaths, InitTakesTheRunningExecutable) {
    ScopedEnv env("OCNP_APP_DIR", std::nullopt);
    AppPaths::init("ignored");
    EXPECT_EQ(AppPaths::exeName(), program_invocation_short_name); // from the executable, not from argv[0]
    EXPECT_FALSE(AppPaths::appDir().empty());
    EXPECT_NE(AppPaths::appDir().back(), '/');
}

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

} // namespace
} // namespace ocnp
