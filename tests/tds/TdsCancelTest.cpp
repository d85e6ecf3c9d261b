// A statement held up on SQL Server, as FreeTDS meets it, abandoned from the statement poll as the
// progress display's Cancelar does: the driver sends an ATTENTION, the server gives the statement up, and
// the statement fails with the cancel error every engine gives. The hold-up is another program's lock on
// the database file under the TDS test server.
#include "base/ProgressDisplay.h"
#include "base/StatementPoll.h"
#include "data/client/Connection.h"
#include "data/engines/Engine.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/TdsServer.h"
#include "support/TdsServerTls.h"
#include "viewer/ViewerFixture.h"
#include "viewer/VoucherViewer.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace ocnp;
using ocnp::testing::cellNamed;
using ocnp::testing::TdsCertificate;
using ocnp::testing::TdsServer;

namespace {

class TdsCancel : public ocnp::testing::ViewerDatabase {
protected:
    void SetUp() override {
        ocnp::testing::ViewerDatabase::SetUp();
        if (HasFatalFailure()) return;
        server = std::make_unique<TdsServer>(dir.str(), std::vector<std::string>{"EMPRESA:EMPRESA"},
                                             serverOptions());
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
    }
    // How the server is started (a server with a certificate, for one).
    virtual std::vector<std::string> serverOptions() { return {}; }
    void cancelsAHeldUpStatement();
    void TearDown() override {
        unlock();
        ocnp::testing::ViewerDatabase::TearDown();
    }
    // Another program takes the write lock of the company file and keeps it until unlock().
    void lock() {
        sqlite3_open(companyFile().c_str(), &other);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void unlock() {
        if (!other) return;
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
    }

    std::unique_ptr<TdsServer> server;
    sqlite3* other = nullptr;
};

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Each way a statement runs, held up by a lock, ends promptly with the cancel error; the connection goes on.
void TdsCancel::cancelsAHeldUpStatement() {
    auto cn = data::Connection::create();
    cn->open(server->connectionString("EMPRESA"));
    ASSERT_EQ(cn->state(), data::kStateOpen);
    const std::string change = "UPDATE v_mv_cpteinsumos SET Cantidad = 3 WHERE Id = 1";
    struct Case {
        const char* how;
        std::function<void()> run;
    } cases[] = {
        {"execute", [&] { cn->execute(change); }},
        {"with parameters", [&] { cn->executeWithParams("UPDATE v_mv_cpteinsumos SET Cantidad = ? WHERE Id = 1", {Variant(3)}); }},
        {"single value", [&] { cn->scalarWithParams("SELECT Cantidad FROM v_mv_cpteinsumos WHERE Id = ?", {Variant(1)}); }},
    };
    lock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        int polls = 0;
        const StatementPoll previous = setStatementPoll([&] { return ++polls >= 10; }); // about 200 ms
        const auto start = std::chrono::steady_clock::now();
        try {
            c.run();
            ADD_FAILURE() << "the statement ran under the lock";
        } catch (const data::DbException& e) {
            EXPECT_EQ(e.number(), data::err::kCommandError);
            EXPECT_EQ(e.description(), "El operador canceló la instrucción.");
        }
        setStatementPoll(previous);
        // The server would wait 30 s for the lock.
        EXPECT_LT(secondsSince(start), 5.0);
        EXPECT_GE(polls, 10);
        ASSERT_FALSE(cn->errors().empty());
        EXPECT_EQ(cn->errors().item(0).sqlState, data::kSqlStateCancelled);
    }
    unlock();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Cantidad = 3"), 0);
    // Once the lock is gone the same connection runs the change.
    long n = 0;
    cn->execute(change, n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Cantidad = 3"), 1);
}

TEST_F(TdsCancel, AStatementHeldUpByALockEndsPromptlyWithTheCancelErrorAndTheConnectionGoesOn) {
    cancelsAHeldUpStatement();
}

// The same with the whole session encrypted: the ATTENTION arrives inside TLS while the statement waits.
class TdsCancelEncrypted : public TdsCancel {
protected:
    std::vector<std::string> serverOptions() override {
        return certificate.serverOptions(TdsCertificate::Require);
    }
    ocnp::testing::TempDir certificateDir;
    TdsCertificate certificate{certificateDir.str()};
};

TEST_F(TdsCancelEncrypted, AStatementHeldUpByALockEndsPromptlyOverAnEncryptedSession) {
    cancelsAHeldUpStatement();
    EXPECT_EQ(ocnp::testing::tlsCount(*server, "plain-requests"), 0);
    EXPECT_GT(ocnp::testing::tlsCount(*server, "sessions"), 0);
}

// The operator presses the progress display's Cancelar as soon as it shows.
class CancellingOperator : public ocnp::testing::ScriptedOperator {
public:
    void processEvents() override {
        ++eventsProcessed;
        if (auto* w = dynamic_cast<HeadlessProgressWindow*>(progressDisplay().window())) {
            caption = w->caption;
            w->pressCancel();
        }
    }
    std::string caption;
};

TEST_F(TdsCancel, ADeletionHeldUpByALockOnTheServerIsCancelledAndDeletesNothing) {
    data::resetDataAccess();
    data::DB_Dll& db = ocnp::testing::openCompany(server->serverName(), "EMPRESA");
    ASSERT_TRUE(db.isOpen()) << db.settings().gConnString;
    viewer::VoucherViewer viewer(db);
    viewer.Inicializa();
    viewer.CargarOC();
    const std::optional<size_t> row = ocnp::testing::rowWith(viewer.vouchers, "IdComprobante", "000200000004A");
    ASSERT_TRUE(row.has_value());
    viewer.voucherClicked(*row);
    ASSERT_EQ(viewer.voucherLines.rowCount(), 3u);
    ASSERT_TRUE(viewer.lineChecked(0, true));
    ASSERT_TRUE(viewer.lineChecked(2, true));
    lock();
    const auto start = std::chrono::steady_clock::now();
    {
        CancellingOperator cancelling;
        viewer.CmdEliminar_Click();
        EXPECT_EQ(cancelling.caption, "Eliminando");
        EXPECT_GT(cancelling.eventsProcessed, 1);
        EXPECT_TRUE(cancelling.asked.empty()) << cancelling.asked[0].text;
    }
    setOperator(&op);
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(progressDisplay().window(), nullptr);
    unlock();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 7);
    EXPECT_NE(cellNamed(viewer.voucherLines, 0, "ValorVenta"), ".");
    EXPECT_FALSE(viewer.voucherLines.row(2).locked);
    // Without the lock the same click deletes both lines.
    viewer.CmdEliminar_Click();
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 5);
    EXPECT_EQ(cellNamed(viewer.voucherLines, 2, "ValorVenta"), ".");
}

} // namespace
