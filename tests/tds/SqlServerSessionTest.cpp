// What a site's SQL Server session holds that a lenient one would hide, through the FreeTDS driver: the
// isolation level the start-up asks for reaches the session at once and again after a reconnection, and
// rows changed through a result set are judged by the statement's own count even when the server's user
// options set NOCOUNT or a trigger changes other rows.
#include "base/Clock.h"
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/dbdll/DB_Dll.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ocnp::testing {
namespace {

using data::Connection;
using data::ConnectionPtr;
using data::RecordsetPtr;

constexpr const char* kIsolationQuery =
    "SELECT transaction_isolation_level FROM sys.dm_exec_sessions WHERE session_id = @@SPID";
constexpr long kReadUncommitted = 1, kReadCommitted = 2;

class InstantClock : public SystemClock {
public:
    void sleepMs(int) override {}
};

// A database of its own on a test server started with `options`.
class SqlServerSession : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& options = {}) {
        server_.reset();
        dir_ = std::make_unique<TempDir>();
        file_ = dir_->file("SESION.db");
        execSql(file_, "CREATE TABLE claves (clave varchar(10) PRIMARY KEY, valor varchar(20));"
                       "CREATE TABLE rastro (id integer PRIMARY KEY, nota varchar(20));"
                       "INSERT INTO claves VALUES ('A', 'uno'), ('B', 'dos');"
                       // A site's trigger that writes rows of its own, as audit triggers do.
                       "CREATE TRIGGER claves_rastro AFTER UPDATE ON claves BEGIN "
                       "INSERT INTO rastro (nota) VALUES ('cambio 1'); INSERT INTO rastro (nota) VALUES "
                       "('cambio 2'); END;");
        server_ =
            std::make_unique<TdsServer>(dir_->str(), std::vector<std::string>{"SESION:SESION"}, options);
    }
    std::string connectionString() const { return server_->connectionString("SESION", "SESION", "SESION"); }

    static long isolationOf(Connection& c) {
        auto rs = c.execute(kIsolationQuery);
        return rs->eof() ? 0 : static_cast<long>(rs->field(size_t{0}).value().toLong());
    }

    std::unique_ptr<TempDir> dir_;
    std::string file_;
    std::unique_ptr<TdsServer> server_;
};

// The start-up sets read uncommitted on the open connection: the next statement already runs under it,
// whatever kind of call it is, and every later open (a reconnection) sets it again.
TEST_F(SqlServerSession, IsolationLevelReachesTheSessionAndEveryReopen) {
    OCNP_TDS_TEST_SERVER_ONLY("reads the session's level through the test server's answer");
    start();
    OCNP_NEEDS_SERVER(*server_, TdsServer::required());
    ConnectionPtr c = Connection::create();
    c->open(connectionString());
    EXPECT_EQ(isolationOf(*c), kReadCommitted); // the server's default until asked

    c->isolationLevel = data::kIsolationReadUncommitted;
    EXPECT_EQ(isolationOf(*c), kReadUncommitted);
    EXPECT_EQ(c->scalarWithParams(kIsolationQuery, {}).toLong(), kReadUncommitted);

    c->close();
    c->open(connectionString());
    EXPECT_EQ(isolationOf(*c), kReadUncommitted);

    // A parameterised call first after the change carries it too.
    c->isolationLevel = data::kIsolationReadCommitted;
    EXPECT_EQ(c->scalarWithParams(kIsolationQuery, {}).toLong(), kReadCommitted);
}

// The data layer's own reconnection, after the server dropped every session, opens a session at the
// connection's level.
TEST_F(SqlServerSession, ReconnectionKeepsReadUncommitted) {
    OCNP_TDS_TEST_SERVER_ONLY("drops the sessions through the test server's control port");
    start();
    OCNP_NEEDS_SERVER(*server_, TdsServer::required());
    InstantClock clock;
    setClock(&clock);
    ScriptedOperator op;
    RecordingProcess process;
    data::resetDataAccess();
    data::DB_Dll& db = data::DbPrincipal();
    db.settings().gServidor = server_->serverName();
    db.settings().gDBName = "SESION";
    db.OpenServerADODB(false, data::kUseClient, connectionString(), false, false);
    ASSERT_TRUE(db.openFlag());
    db.gCnn()->isolationLevel = data::kIsolationReadUncommitted;

    auto levelThroughLayer = [&] {
        RecordsetPtr rs;
        db.AbrirRecordset(kIsolationQuery, rs);
        const long level = rs && rs->state() == data::kStateOpen && !rs->eof()
                               ? static_cast<long>(rs->field(size_t{0}).value().toLong())
                               : 0;
        db.CierraRecordset(rs);
        return level;
    };
    EXPECT_EQ(levelThroughLayer(), kReadUncommitted);
    EXPECT_EQ(server_->control("killall"), "ok 1");
    EXPECT_EQ(levelThroughLayer(), kReadUncommitted);
    EXPECT_TRUE(op.asked.empty());
    data::resetDataAccess();
    setClock(nullptr);
}

// An UPDATE or DELETE through a result set is judged by the rows the statement itself changed: with the
// server's user options setting NOCOUNT the driver's count is unknown, and a trigger's own rows are not the
// statement's. Either way the one row changed is taken as changed, and a row that is gone is still not found.
TEST_F(SqlServerSession, ResultSetChangesCountTheStatementsOwnRows) {
    OCNP_TDS_TEST_SERVER_ONLY("starts the test server with NOCOUNT in its user options");
    for (const bool nocount : {true, false}) {
        SCOPED_TRACE(nocount ? "NOCOUNT" : "counts sent");
        start(nocount ? std::vector<std::string>{"--nocount"} : std::vector<std::string>{});
        OCNP_NEEDS_SERVER(*server_, TdsServer::required());
        ConnectionPtr c = Connection::create();
        c->open(connectionString());

        auto rs = data::Recordset::create();
        rs->open("SELECT clave, valor FROM claves ORDER BY clave", c, data::kOpenDynamic,
                 data::kLockOptimistic);
        ASSERT_FALSE(rs->eof());
        rs->field("valor") = Variant("UNO");
        EXPECT_NO_THROW(rs->update());
        EXPECT_EQ(queryOne(file_, "SELECT valor FROM claves WHERE clave = 'A'"), "UNO");
        EXPECT_EQ(queryOne(file_, "SELECT count(*) FROM rastro"), "2");

        rs->moveNext();
        ASSERT_FALSE(rs->eof());
        EXPECT_NO_THROW(rs->deleteRow());
        EXPECT_EQ(queryOne(file_, "SELECT count(*) FROM claves"), "1");

        // A row another user deleted meanwhile is not found, and nothing is changed.
        rs->moveFirst();
        execSql(file_, "DELETE FROM claves WHERE clave = 'A'");
        rs->field("valor") = Variant("otro");
        try {
            rs->update();
            ADD_FAILURE() << "a row that is gone was taken as changed";
        } catch (const data::DbException& e) {
            EXPECT_EQ(e.number(), data::err::kRowNotFound);
        }
        rs->cancelUpdate();
        rs->close();
        c->close();
    }
}

// A datetime key whose milliseconds are not a multiple of 10 (x.003, x.997): the row read is found again by
// it, as SQL Server at compatibility level 130 and later compares it (a datetime2 parameter would miss it).
TEST_F(SqlServerSession, ADatetimeKeyFindsItsRowAgainAtCompatibility130) {
    OCNP_TDS_TEST_SERVER_ONLY("starts the test server with level 130's datetime2 comparisons");
    start({"--compatibility-130"});
    OCNP_NEEDS_SERVER(*server_, TdsServer::required());
    execSql(file_,
            "CREATE TABLE marcas (momento datetime PRIMARY KEY, nota varchar(10));"
            "INSERT INTO marcas VALUES ('2026-11-10 09:00:00.003', 'a'), ('2026-11-10 09:00:00.997', 'b'),"
            "('2026-11-10 09:00:01', 'c');");
    ConnectionPtr c = Connection::create();
    c->open(connectionString());
    auto rs = data::Recordset::create();
    rs->open("SELECT momento, nota FROM marcas ORDER BY momento", c, data::kOpenDynamic,
             data::kLockOptimistic);
    for (const char* nota : {"A", "B", "C"}) {
        ASSERT_FALSE(rs->eof());
        rs->field("nota") = Variant(nota);
        EXPECT_NO_THROW(rs->update()) << nota;
        rs->moveNext();
    }
    EXPECT_EQ(
        queryOne(file_, "SELECT group_concat(nota, '') FROM (SELECT nota FROM marcas ORDER BY momento)"),
        "ABC");
    // A date parameter stored in a datetime column keeps its day and time whatever the session's date order.
    rs->addNew();
    rs->field("momento") = Variant(DateTime::fromCivilOrThrow(2026, 2, 3, 4, 5, 6).withMillisecond(7));
    rs->field("nota") = Variant("d");
    rs->update();
    EXPECT_EQ(queryOne(file_, "SELECT momento FROM marcas WHERE nota = 'd'"), "2026-02-03 04:05:06.007");
}

} // namespace
} // namespace ocnp::testing
