// A named instance (SERVER\INSTANCE) through the real FreeTDS driver: its port comes from the SQL Server
// Browser (UDP 1434 of the test server's own loopback address). An instance whose browser never answers
// ends the open within the 3 s an open may take (FreeTDS alone would ask sixteen times, a second apart).
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/dbdll/DB_Dll.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ocnp::data {
namespace {

using ocnp::testing::TdsServer;

std::string instanceString(const TdsServer& server) {
    return "PROVIDER=SQLOLEDB;Server=" + server.address() +
           "\\INSTANCIA;Database=PRUEBA;UId=PRUEBA;Pwd=PRUEBA;";
}

TEST(TdsNamedInstance, ThePortComesFromTheBrowser) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's own browser");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), "CREATE TABLE T (ID INT); INSERT INTO T VALUES (7);");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"}, {"--browser", "INSTANCIA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    ASSERT_FALSE(server.address().empty());
    auto conn = Connection::create();
    conn->open(instanceString(server));
    EXPECT_EQ(conn->execute("SELECT ID FROM T")->field("ID").value().toLong(), 7);
}

// A clustered or multi-homed server's browser may answer from another of its addresses than the one asked;
// the answer is taken, as the driver's own lookup takes it.
TEST(TdsNamedInstance, AnAnswerFromAnotherAddressOfTheServerIsTaken) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's own browser, answering from another address");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), "CREATE TABLE T (ID INT); INSERT INTO T VALUES (7);");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"}, {"--browser", "INSTANCIA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    ASSERT_EQ(server.control("browser elsewhere"), "ok 0");
    auto conn = Connection::create();
    const auto start = std::chrono::steady_clock::now();
    conn->open(instanceString(server));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "found at the first answer";
    EXPECT_EQ(conn->execute("SELECT ID FROM T")->field("ID").value().toLong(), 7);
}

TEST(TdsNamedInstance, ABrowserThatNeverAnswersEndsTheOpenWithinThreeSeconds) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's own browser");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), "SELECT 1");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"}, {"--silent-browser", "INSTANCIA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    auto conn = Connection::create();
    const auto start = std::chrono::steady_clock::now();
    bool opened = true;
    try {
        conn->open(instanceString(server));
    } catch (const DbException&) {
        opened = false;
        ASSERT_FALSE(conn->errors().empty());
        EXPECT_EQ(conn->errors()[0].sqlState, "08001");
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(opened);
    EXPECT_LT(waited, std::chrono::seconds(3)) << "FreeTDS alone asks the browser for 16 s";
}

// A reconnection asks the browser again (the instance may have come back on another port). When the
// browser has stopped answering, each try of the recovery ends within the open's 3 s too, and the operator
// is asked after the two tries, not after 2 x 16 s.
TEST(TdsNamedInstance, EachReconnectionToASilentBrowserEndsWithinThreeSeconds) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's own browser, silenced through its control port");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), "CREATE TABLE T (ID INT); INSERT INTO T VALUES (7);");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"}, {"--browser", "INSTANCIA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    resetDataAccess();
    ocnp::testing::ScriptedOperator op;
    DB_Dll& db = DbPrincipal();
    db.OpenServerADODB(false, kUseClient, instanceString(server), false, false);
    ASSERT_TRUE(db.openFlag());

    ASSERT_EQ(server.control("browser silent"), "ok 0");
    server.control("killall");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(db.ReintentaConectar()) << attempt;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "try " << attempt;
    }
    // The browser answers again: the next try finds the instance.
    ASSERT_EQ(server.control("browser answer"), "ok 0");
    EXPECT_TRUE(db.ReintentaConectar());
    RecordsetPtr rs;
    db.AbrirRecordset("SELECT ID FROM T", rs);
    ASSERT_TRUE(rs && rs->state() == kStateOpen);
    EXPECT_EQ(rs->field("ID").value().toLong(), 7);
    db.CierraRecordset(rs);
    EXPECT_TRUE(op.asked.empty());
    resetDataAccess();
}

} // namespace
} // namespace ocnp::data
