// A named instance (SERVER\INSTANCE) through the real FreeTDS driver: its port comes from the SQL Server
// Browser (UDP 1434 of the test server's own loopback address). An instance whose browser never answers
// ends the open within the 3 s an open may take (FreeTDS alone would ask sixteen times, a second apart).
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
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

} // namespace
} // namespace ocnp::data
