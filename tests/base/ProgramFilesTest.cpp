// Where each of the program's files goes: the application folder's files beside each other, the shared
// module's error log in the temporary folder the environment names, the last resort in the user's own
// folder.
#include "base/ProgramFiles.h"
#include "base/AppPaths.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ocnp {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

TEST(ProgramFiles, TheApplicationFolderHoldsTheSuitesFiles) {
    TempDir app;
    ScopedEnv appDir("OCNP_APP_DIR", app.str());
    AppPaths::set("", "ocnp");
    const struct {
        ProgramFile file;
        const char* name;
    } cases[] = {
        {ProgramFile::TimingLog, "V_MV_VENTAS_startup_perf.log"},
        {ProgramFile::ErrorLog, "QDERR.LOG"},
        {ProgramFile::RegisteredConnections, "BASES.TXT"},
        {ProgramFile::LookupCatalogue, "consultas.qdn"},
        {ProgramFile::LookupWidths, "CONSULTASLEN.QDN"},
        {ProgramFile::LookupWidthsDraft, "CONSULTASLEN.AUX"},
        {ProgramFile::Settings, "ZO000zi.INI"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileName(c.file), c.name);
        EXPECT_EQ(pathOf(c.file), app.file(c.name)) << c.name;
    }
}

#ifndef _WIN32
TEST(ProgramFiles, TheUsersErrorLogIsInTheUsersDataFolder) {
    TempDir data;
    ScopedEnv xdg("XDG_DATA_HOME", data.str());
    EXPECT_EQ(pathOf(ProgramFile::UserErrorLog), data.str() + "/ocnp/QDERR.LOG");
}

// The shared module's log: "temp", "TEMP", "tmp", "TMP" in that order, blanks counting as unset, then the
// system's temporary folder (TMPDIR when it can be written, else /tmp).
TEST(ProgramFiles, TheModulesErrorLogIsInTheTemporaryFolderTheEnvironmentNames) {
    TempDir tmpdir;
    using Value = std::optional<std::string>;
    const Value unset;
    const struct {
        Value temp, TEMP, tmp, TMP, TMPDIR;
        std::string log;
    } cases[] = {
        {" /tmp/a ", "/tmp/x", "/tmp/b", unset, unset, "/tmp/a/QDERR.LOG"},
        {"  ", "/tmp/x/", "/tmp/b", unset, unset, "/tmp/x/QDERR.LOG"},
        {unset, unset, "", "/tmp/b/", unset, "/tmp/b/QDERR.LOG"},
        {"  ", unset, " ", unset, tmpdir.str() + "/", tmpdir.file("QDERR.LOG")},
        {unset, unset, unset, unset, tmpdir.file("missing"), "/tmp/QDERR.LOG"},
        {unset, unset, unset, "/", unset, "/QDERR.LOG"},
    };
    for (const auto& c : cases) {
        ScopedEnv a("temp", c.temp), b("TEMP", c.TEMP), d("tmp", c.tmp), e("TMP", c.TMP),
            f("TMPDIR", c.TMPDIR);
        EXPECT_EQ(pathOf(ProgramFile::ModuleErrorLog), c.log);
    }
}
#endif

} // namespace
} // namespace ocnp
