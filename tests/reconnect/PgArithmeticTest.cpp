// PostgreSQL, as the third engine the program runs on: a number too wide for its numeric type reaches the
// program as SQL Server's arithmetic overflow (8115), as on the server and the embedded engine.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/common/Error.h"
#include "reconnect/PgServer.h"
#include "support/NeedsServer.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

using ocnp::testing::PgServer;

TEST(PgArithmetic, ANumberTooWideForItsNumericIs8115) {
    PgServer& server = PgServer::instance();
    OCNP_NEEDS_SERVER(server, PgServer::required());
    auto conn = server.direct();
    long native = 0;
    try {
        conn->execute("SELECT CAST(123456789012.5 AS decimal(10,2)) AS D");
    } catch (const DbException&) {
        ASSERT_FALSE(conn->errors().empty());
        native = conn->errors()[0].nativeError;
    }
    EXPECT_EQ(native, err::kNativeArithmeticOverflow);
    EXPECT_EQ(conn->execute("SELECT CAST(12345678.125 AS decimal(10,2)) AS D")->field("D").value().toString(),
              "12345678.13");
}

} // namespace
} // namespace ocnp::data
