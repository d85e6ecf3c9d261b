// A login started ahead on a helper thread (the statistics connection's, while the main one logs in):
// the open that follows takes it up with its outcome, as if it had logged in itself, or logs in anew when
// it is given another string; and a main login the server refuses still ends start-up as it always did.
// Reads made ahead, with the login or in the request of the statement before, answer only the statement
// they stand for, and only when nothing ran in between.
#include "data/client/Connection.h"
#include "demo/DemoDatabases.h"
#include "support/BatchRun.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/RunProgram.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ocnp::testing {
namespace {

namespace fs = std::filesystem;

class TdsOpenAhead : public ::testing::Test {
protected:
    void SetUp() override {
        OCNP_TDS_TEST_SERVER_ONLY("the server's logins are counted through its control port");
        execSql(dir.file("ADELANTE.db"), "CREATE TABLE t (id integer);");
        execSql(dir.file("OTRA.db"), "CREATE TABLE t (id integer);");
        server = std::make_unique<TdsServer>(dir.str(), std::vector<std::string>{"ADELANTE:ADELANTE", "OTRA:OTRA"});
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
    }

    TempDir dir;
    std::unique_ptr<TdsServer> server;
};

TEST_F(TdsOpenAhead, TheOpenTakesUpTheLoginStartedAheadOrLogsInAnew) {
    const std::string ahead = server->connectionString("ADELANTE", "ADELANTE", "ADELANTE");
    const struct {
        const char* what;
        std::string open;
        const char* database;
        const char* sessions; // that sent requests: the login made ahead is one whether taken up or not
    } cases[] = {
        {"the same string: the login made ahead is the open's", ahead, "ADELANTE", "ok 1"},
        {"another string: the open logs in itself", server->connectionString("OTRA", "OTRA", "OTRA"), "OTRA",
         "ok 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(server->control("requests reset"), "ok 0");
        auto cnn = data::Connection::create();
        cnn->openAhead(ahead);
        cnn->open(c.open);
        ASSERT_EQ(cnn->state(), data::kStateOpen);
        EXPECT_EQ(cnn->defaultDatabase(), c.database);
        EXPECT_EQ(cnn->execute("SELECT COUNT(*) AS n FROM t")->field("n").value().toLong(), 0);
        EXPECT_EQ(server->control("requests sessions"), c.sessions) << "a second login only for another string";
        cnn->close();
    }
}

// The query the first statement will be, read with the login: that statement is answered with its rows
// and waits for nothing; anything else run first discards them, and the query then runs (and sees what
// that did).
TEST_F(TdsOpenAhead, TheFirstQueryReadWithTheLoginAnswersOnlyTheSessionsFirstStatement) {
    const std::string cs = server->connectionString("ADELANTE", "ADELANTE", "ADELANTE");
    const std::string query = "SELECT COUNT(*) AS n FROM t";
    const struct {
        const char* what;
        const char* before; // run ahead of the query; none when empty
        long rows;
        const char* requestsAfterOpen; // the login's two and the query's
        const char* requestsAfterQuery;
    } cases[] = {
        {"the query first: answered from the login's read", "", 0, "ok 3", "ok 3"},
        {"a change first: the query runs again and sees it", "INSERT INTO t (id) VALUES (1)", 1, "ok 3", "ok 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        execSql(dir.file("ADELANTE.db"), "DELETE FROM t;");
        ASSERT_EQ(server->control("requests reset"), "ok 0");
        auto cnn = data::Connection::create();
        cnn->openAhead(cs, query);
        cnn->open(cs);
        EXPECT_EQ(server->control("requests"), c.requestsAfterOpen);
        if (*c.before) cnn->execute(c.before);
        EXPECT_EQ(cnn->execute(query)->field("n").value().toLong(), c.rows);
        EXPECT_EQ(server->control("requests"), c.requestsAfterQuery);
        cnn->close();
    }
}

// A query carried in the request of the statement before it (readWithNext): the statement after is
// answered from what that request read, rows or failure, without a wait of its own. Anything run in
// between, or a statement before that is no query, leaves it to run on its own. A statement before that
// the server refuses is refused on its own account: the batch may have been refused for the carried query
// (SQL Server compiles a batch whole), so it runs again alone.
TEST_F(TdsOpenAhead, AQueryCarriedWithTheStatementBeforeAnswersOnlyTheStatementAfter) {
    const std::string cs = server->connectionString("ADELANTE", "ADELANTE", "ADELANTE");
    const std::string carried = "SELECT COUNT(*) AS n FROM u";
    const struct {
        const char* what;
        const char* first;    // the statement the query travels with
        const char* between;  // run after it; none when empty
        const char* carried;  // the query read ahead
        bool firstFails;
        long carriedRows;     // -1: the query's failure, with this native number:
        long carriedNative;
        int requests;         // for the first statement, the one between and the query, in all
    } cases[] = {
        {"asked next: answered from the one request", "SELECT COUNT(*) AS n FROM t", "", carried.c_str(), false, 1,
         0, 1},
        {"a change in between: the query runs on its own and sees it", "SELECT COUNT(*) AS n FROM t",
         "INSERT INTO u (id) VALUES (2)", carried.c_str(), false, 2, 0, 3},
        {"a statement before that is no query carries nothing", "UPDATE t SET id = id", "", carried.c_str(), false,
         1, 0, 2},
        {"the carried query refused when it runs: its own failure, given when asked", "SELECT COUNT(*) AS n FROM t",
         "", "SELECT COUNT(*) AS n FROM no_existe", false, -1, 208, 1},
        {"the carried query names a column its table has not got: the server refuses the batch whole, the "
         "statement before runs again alone and is answered, the query fails on its own",
         "SELECT COUNT(*) AS n FROM t", "", "SELECT no_existe FROM u", false, -1, 207, 3},
        {"the statement before refused: refused again alone, the query then runs on its own",
         "SELECT COUNT(*) AS n FROM no_existe", "", carried.c_str(), true, 1, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        execSql(dir.file("ADELANTE.db"), "DROP TABLE IF EXISTS u; CREATE TABLE u (id integer); INSERT INTO u VALUES (1);");
        auto cnn = data::Connection::create();
        cnn->open(cs);
        ASSERT_EQ(server->control("requests reset"), "ok 0");
        cnn->readWithNext(c.carried);
        if (c.firstFails) {
            EXPECT_THROW(cnn->execute(c.first), data::DbException);
            ASSERT_FALSE(cnn->errors().empty());
            EXPECT_EQ(cnn->errors().item(0).nativeError, 208);
        } else {
            cnn->execute(c.first);
        }
        if (*c.between) cnn->execute(c.between);
        if (c.carriedRows < 0) {
            EXPECT_THROW(cnn->execute(c.carried), data::DbException);
            ASSERT_FALSE(cnn->errors().empty());
            EXPECT_EQ(cnn->errors().item(0).nativeError, c.carriedNative);
        } else {
            EXPECT_EQ(cnn->execute(c.carried)->field("n").value().toLong(), c.carriedRows);
        }
        EXPECT_EQ(server->control("requests"), "ok " + std::to_string(c.requests));
        cnn->close();
    }
}

// A login the server refuses ahead fails the open that takes it up as it fails a direct open: the same
// error, the same records on the connection.
TEST_F(TdsOpenAhead, ARefusedLoginAheadIsTheOpensOwnFailure) {
    const std::string refused = server->connectionString("ADELANTE", "ADELANTE", "equivocada");
    auto failureOf = [&](bool startedAhead) {
        auto cnn = data::Connection::create();
        cnn->connectionTimeout = 3;
        if (startedAhead) cnn->openAhead(refused);
        long number = 0;
        try {
            cnn->open(refused);
            ADD_FAILURE() << "the login was accepted";
        } catch (const data::DbException& e) {
            number = e.number();
        }
        EXPECT_EQ(cnn->state(), data::kStateClosed);
        EXPECT_FALSE(cnn->errors().empty());
        return std::make_pair(number, cnn->errors().empty() ? std::string() : cnn->errors().item(0).description);
    };
    const auto direct = failureOf(false);
    EXPECT_EQ(direct.first, data::err::kAuthFailed);
    EXPECT_EQ(failureOf(true), direct);
}

// The main login refused by the server (the database's login with another password): the connection
// message, exit 1, no access-log row and no export; the statistics login made meanwhile is not used, and
// the statistics step, which comes after the main login, never runs (the time-out key is not written).
TEST(TdsOpenAheadProgram, ARefusedMainLoginEndsStartUpAsBefore) {
    OCNP_TDS_TEST_SERVER_ONLY("the program's own logins on the server");
    TempDir tmp;
    const fs::path data = tmp.path() / "server", app = tmp.path() / "app", none = tmp.path() / "nada";
    for (const auto& d : {data, app, none})
        fs::create_directories(d);
    demo::DemoOptions o;
    o.orders = 2;
    demo::createDemoDatabases(data.string(), o);
    const std::string timeOutRows = "SELECT COUNT(*) FROM TA_CONFIGURACION WHERE CLAVE = 'TimeOut'";
    const std::string timeOutBefore = queryOne((data / "QD_ESTADISTICAS.db").string(), timeOutRows);
    TdsServer server(data.string(), {"EMPRESA:OTRA_CLAVE", "QD_ESTADISTICAS:QD_ESTADISTICAS"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    const ProgramResult r = runMainJob(server.serverName(), {none, app, tmp.path() / "c"});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string title = " Error de Conexion a Base de Datos";
    const size_t first = r.err.find(title);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(title, first + 1), std::string::npos) << "one message, the main login's:\n" << r.err;
    EXPECT_NE(r.err.find("Codigo Nativo: 18456"), std::string::npos) << r.err;
    EXPECT_EQ(queryOne((data / "EMPRESA.db").string(), "SELECT COUNT(*) FROM Control_Acceso"), "0");
    EXPECT_EQ(queryOne((data / "QD_ESTADISTICAS.db").string(), timeOutRows), timeOutBefore);
    EXPECT_FALSE(fs::exists(tmp.path() / "c" / "OC_DIDUV"));
}

} // namespace
} // namespace ocnp::testing
