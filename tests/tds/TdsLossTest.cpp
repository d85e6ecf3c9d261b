// Connection losses through the FreeTDS driver: the TDS test server ends the session at chosen points
// (before a read, in the middle of a long read, while an INSERT runs, all sessions at once) or stops
// answering with the socket open. The data layer reconnects and runs the work again; nothing is written
// twice or lost.
#include "base/Clock.h"
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/dbdll/DB_Dll.h"
#include "support/NeedsServer.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ocnp::testing {
namespace {

using data::DbPrincipal;
using data::RecordsetPtr;

// Waits take no time.
class InstantClock : public SystemClock {
public:
    void sleepMs(int) override {}
};

// A wait for a server gone silent: at least its time-out, never the second one FreeTDS alone would add
// while it waits for the answer to its cancel.
void expectWithinOneTimeOut(std::chrono::steady_clock::duration waited, int timeOutSeconds) {
    EXPECT_GE(waited, std::chrono::seconds(timeOutSeconds));
    EXPECT_LT(waited, std::chrono::milliseconds(2 * timeOutSeconds * 1000 - 500)) << "two time-outs: FreeTDS's own wait";
}

class TdsLoss : public ::testing::Test {
protected:
    void SetUp() override {
        OCNP_TDS_TEST_SERVER_ONLY("ends sessions at chosen points through the test server's control port");
        file_ = dir_.file("PERDIDA.db");
        execSql(file_, "CREATE TABLE pedidos (id integer PRIMARY KEY, nombre varchar(20));"
                       "CREATE TABLE transferencias (id integer);");
        server_ = std::make_unique<TdsServer>(dir_.str(), std::vector<std::string>{"PERDIDA:PERDIDA"});
        OCNP_NEEDS_SERVER(*server_, TdsServer::required());
        data::resetDataAccess();
        setClock(&clock_);
        db().settings().gServidor = server_->serverName();
        db().settings().gDBName = "PERDIDA";
        const std::string cs = "PROVIDER=SQLOLEDB;Server=" + server_->serverName() +
                               ";Database=PERDIDA;UId=PERDIDA;Pwd=PERDIDA;";
        db().OpenServerADODB(false, data::kUseClient, cs, false, false);
        ASSERT_TRUE(db().openFlag()) << db().settings().gConnString;
    }

    void TearDown() override {
        setClock(nullptr);
        data::resetDataAccess();
        server_.reset();
    }

    static data::DB_Dll& db() { return DbPrincipal(); }

    // The rows as the database file has them.
    std::vector<int> fileIds(const std::string& table = "pedidos") const {
        std::vector<int> ids;
        const std::string n = queryOne(file_, "SELECT count(*) FROM " + table);
        for (int i = 0, count = std::stoi(n); i < count; ++i)
            ids.push_back(std::stoi(queryOne(file_, "SELECT id FROM " + table +
                                                        " ORDER BY id LIMIT 1 OFFSET " + std::to_string(i))));
        return ids;
    }

    std::vector<int> readThroughLayer() {
        RecordsetPtr rs;
        db().AbrirRecordset("SELECT id, nombre FROM pedidos ORDER BY id", rs);
        std::vector<int> ids;
        if (!rs || rs->state() != data::kStateOpen) return ids;
        while (!rs->eof()) {
            ids.push_back(static_cast<int>(rs->field("id").value().toLong()));
            rs->moveNext();
        }
        db().CierraRecordset(rs);
        return ids;
    }

    void write(int id) {
        db().EjecutaConsultaSQL("INSERT INTO pedidos (id, nombre) VALUES (" + std::to_string(id) +
                                ", 'pedido')");
    }

    TempDir dir_;
    std::string file_;
    std::unique_ptr<TdsServer> server_;
    InstantClock clock_;
    ScriptedOperator op_;
    RecordingProcess process_;
};

TEST_F(TdsLoss, SessionCutBeforeAReadReconnectsSilentlyAndReadsAgain) {
    write(1);
    write(2);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(server_->control("arm before FROM pedidos ORDER BY id"), "ok 0");
        EXPECT_EQ(readThroughLayer(), (std::vector<int>{1, 2})) << "round " << round;
    }
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_TRUE(process_.codes.empty());
    EXPECT_TRUE(db().openFlag());
}

TEST_F(TdsLoss, AllSessionsKilledCountsAsALostConnection) {
    write(1);
    EXPECT_EQ(server_->control("killall"), "ok 1");
    EXPECT_EQ(readThroughLayer(), (std::vector<int>{1}));
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_TRUE(process_.codes.empty());
}

// The session is killed while the INSERT runs: SQL Server rolls its work back, so the layer's re-run is
// the only copy that stays.
TEST_F(TdsLoss, InsertKilledWhileItRunsIsThereOnceAfterTheRerun) {
    write(1);
    write(2);
    ASSERT_EQ(server_->control("arm during VALUES (3,"), "ok 0");
    write(3);
    EXPECT_EQ(fileIds(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(db().gCnn()->errors().empty());
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_TRUE(process_.codes.empty());
}

// The link drops after part of a long result reached the client: the read is run again and every row
// comes once.
TEST_F(TdsLoss, CutInTheMiddleOfALongReadReadsEveryRowOnce) {
    std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO pedidos SELECT i, 'p' FROM n;";
    execSql(file_, rows);
    ASSERT_EQ(server_->control("arm midread 500 FROM pedidos ORDER BY id"), "ok 0");
    const std::vector<int> ids = readThroughLayer();
    EXPECT_EQ(ids.size(), 2000u);
    EXPECT_EQ(ids.empty() ? 0 : ids.back(), 2000);
    EXPECT_TRUE(op_.asked.empty()) << (op_.asked.empty() ? ""
                                                         : op_.asked[0].title + ": " + op_.asked[0].text);
    EXPECT_TRUE(process_.codes.empty());
}

// The server stops answering in the middle of a statement and keeps the socket open (a VPN that dropped
// without closing it). FreeTDS would wait a second time-out for the answer to its cancel before giving the
// link up; the layer finds the link lost within one time-out (and the short wait for the cancel's answer),
// reconnects and reads again.
TEST_F(TdsLoss, AServerThatGoesSilentCostsOneTimeOutNotTwo) {
    write(1);
    write(2);
    constexpr int kTimeOut = 3;
    db().gCnn()->commandTimeout = kTimeOut;
    ASSERT_EQ(server_->control("arm silent FROM pedidos ORDER BY id"), "ok 0");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readThroughLayer(), (std::vector<int>{1, 2}));
    expectWithinOneTimeOut(std::chrono::steady_clock::now() - start, kTimeOut);
    EXPECT_TRUE(op_.asked.empty()) << (op_.asked.empty() ? "" : op_.asked[0].title + ": " + op_.asked[0].text);
    EXPECT_TRUE(process_.codes.empty());
}

// What goes ahead of a statement, in a request of its own or in the statement's, to a server that goes
// silent at it: lost within one time-out too, and the statement never runs.
// - The session's settings wait for its first statement, which carries them; one with parameters cannot,
//   and they go on their own before it.
// - A query carried in the request of the statement before it.
TEST_F(TdsLoss, WhatGoesAheadOfAStatementToASilentServerCostsOneTimeOut) {
    constexpr int kTimeOut = 3;
    const struct {
        const char* what;
        const char* arm;     // where the server goes silent
        const char* carried; // read with the statement; none when empty
        std::function<void(data::Connection&)> statement;
    } cases[] = {
        {"the settings ahead of a statement with parameters", "arm silent DATEFORMAT", "",
         [](data::Connection& c) {
             c.executeWithParams("INSERT INTO pedidos (id, nombre) VALUES (?, ?)", {Variant(7), Variant("p")});
         }},
        {"a query carried with the statement before it", "arm silent COUNT(*) AS N FROM pedidos",
         "SELECT COUNT(*) AS N FROM pedidos", [](data::Connection& c) { c.execute("SELECT id FROM pedidos"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cnn = data::Connection::create();
        cnn->commandTimeout = kTimeOut;
        cnn->open(server_->connectionString("PERDIDA", "PERDIDA", "PERDIDA"));
        ASSERT_EQ(server_->control(c.arm), "ok 0");
        if (*c.carried) cnn->readWithNext(c.carried);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(c.statement(*cnn), data::DbException);
        expectWithinOneTimeOut(std::chrono::steady_clock::now() - start, kTimeOut);
        EXPECT_TRUE(data::reportsLostConnection(cnn->errors()));
        EXPECT_EQ(cnn->state(), data::kStateClosed);
        EXPECT_TRUE(fileIds().empty());
    }
}

// The control port's "silent": every live session stops answering with its socket open; a statement on
// one ends as a lost link within its time-out, while the server still counts the session (the driver has
// not let its socket go), and a new login is answered.
TEST_F(TdsLoss, SilentSessionsKeepTheirSocketOpenAndNewLoginsAreAnswered) {
    write(1);
    ASSERT_EQ(server_->control("silent"), "ok 1");
    const auto& cnn = db().gCnn();
    cnn->commandTimeout = 2;
    EXPECT_THROW(cnn->execute("SELECT COUNT(*) AS N FROM pedidos"), data::DbException);
    EXPECT_TRUE(data::reportsLostConnection(cnn->errors()));
    EXPECT_EQ(cnn->state(), data::kStateClosed);
    auto other = data::Connection::create();
    other->open(server_->connectionString("PERDIDA", "PERDIDA", "PERDIDA"));
    EXPECT_EQ(server_->control("sessions"), "ok 2");
    EXPECT_EQ(other->execute("SELECT COUNT(*) AS N FROM pedidos")->field("N").value().toLong(), 1);
}

} // namespace
} // namespace ocnp::testing
