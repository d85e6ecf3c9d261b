// The export's first statement held up on SQL Server, as FreeTDS meets it: the progress display is up
// with its Cancelar while the orders' statement waits for another program's lock, and Cancelar abandons
// the statement (the driver sends an ATTENTION) and ends the export as cancelled, with nothing written.
#include "base/ProgressDisplay.h"
#include "export/Export.h"
#include "support/BranchFolders.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace ocnp;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TdsServer;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The operator presses Cancelar once the display offers it, and notes what the display showed then.
class CancellingOperator : public ocnp::testing::ScriptedOperator {
public:
    void processEvents() override {
        auto* w = dynamic_cast<HeadlessProgressWindow*>(progressDisplay().window());
        if (!w || !w->shown || !w->cancelVisible || pressed) return;
        pressed = true;
        lineWhenPressed = w->lines[0];
        w->pressCancel();
    }
    bool pressed = false;
    std::string lineWhenPressed;
};

bool emptyOrMissing(const fs::path& folder) {
    std::error_code ec;
    return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

TEST(TdsExportCancel, CancelarAbandonsTheOrdersStatementHeldUpByALock) {
    OCNP_TDS_TEST_SERVER_ONLY("another program's lock on the branch's database file");
    TempDir data, drive;
    ScopedEnv dataEnv{"OCNP_DATA_DIR", data.str()};
    ScopedEnv driveC{"OCNP_DRIVE_C", drive.str()};
    ocnp::testing::startOnDemoDatabases(data.str());
    ocnp::testing::keepBranchFoldersIn(data.path(), drive.path());
    TdsServer server(data.str(), {"EMPRESA:EMPRESA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    data::resetDataAccess();
    data::DB_Dll& db = ocnp::testing::openCompany(server.serverName(), "EMPRESA");
    ASSERT_TRUE(db.isOpen()) << db.settings().gConnString;

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((data.path() / "VADIREV.db").string().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    long error = 0;
    std::vector<std::string> told;
    const auto start = std::chrono::steady_clock::now();
    {
        CancellingOperator cancelling;
        try {
            exportjob::CargarOrdenDeCompra(db, [] {});
        } catch (const RaisedError& e) {
            error = e.number();
        }
        EXPECT_TRUE(cancelling.pressed) << "no Cancelar while the statement waited";
        EXPECT_EQ(cancelling.lineWhenPressed, "Leyendo las órdenes de compra");
        for (const auto& m : cancelling.asked)
            told.push_back(m.text);
    }
    setOperator(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(error, exportjob::kErrCancelled);
    EXPECT_EQ(told, std::vector<std::string>{exportjob::kCancelledText});
    EXPECT_LT(seconds, 5.0) << "the server would wait for the lock";
    EXPECT_TRUE(emptyOrMissing(drive.path() / "OC_DIDUV"));
    EXPECT_TRUE(emptyOrMissing(drive.path() / "OC_RERARARA"));
    EXPECT_EQ(progressDisplay().window(), nullptr);
    data::resetDataAccess();
}

} // namespace
