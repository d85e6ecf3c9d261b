// Connection strings as the suite writes them, and what the client model makes of bad ones.
#include "data/client/Connection.h"
#include "data/common/ConnectionString.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

using Kind = ConnectionString::Kind;

// Keys ignore case and surrounding spaces. An unquoted Pwd ends at the first ';', which leaves
// "cret" as a part with no '=' and so malformed. Braces or double quotes keep the ';' inside the
// value. Server=(Embedded) gives Kind::Embedded even under an Oracle provider. A non-numeric
// timeout falls back to the default. An empty key or an unclosed brace marks the string malformed,
// yet the values read before it are kept.
TEST(ConnectionString, ReadsTheSuitesForms) {
    struct Case {
        std::string text;
        Kind kind;
        std::string server, database, user, password;
        int timeout;
        bool malformed;
    } cases[] = {
        {"PROVIDER=SQLOLEDB;Server=SRV01;Database =EMPRESA;UId=ventas;Pwd=se;cret;Connect Timeout=5;",
         Kind::SqlServer, "SRV01", "EMPRESA", "ventas", "se", 5, true},
        {"PROVIDER=SQLOLEDB;Server=SRV01\\INST;Database =EMPRESA;UId=ventas;Pwd={se;cret};Connect Timeout=5;",
         Kind::SqlServer, "SRV01\\INST", "EMPRESA", "ventas", "se;cret", 5, false},
        {"Provider=OraOLEDB.Oracle.1;Data Source=ORCL;User Id=u;Password=\"p;w\";", Kind::Oracle, "ORCL", "",
         "u", "p;w", 15, false},
        {"PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source =C:\\x.mdb;User ID=Admin;Password=;", Kind::Access,
         "C:\\x.mdb", "", "Admin", "", 15, false},
        {"Driver={SQLite3};Database=/tmp/x.db", Kind::Odbc, "", "/tmp/x.db", "", "", 15, false},
        {"DSN=empresa;UID=a;PWD=b", Kind::Odbc, "", "", "a", "b", 15, false},
        {"  server = SRV ; database = D ; connect timeout = 9 ", Kind::SqlServer, "SRV", "D", "", "", 9,
         false},
        {"Provider=SQLNCLI11;Server=S;", Kind::SqlServer, "S", "", "", "", 15, false},
        {"Provider=MSOLEDBSQL;Server=S;", Kind::SqlServer, "S", "", "", "", 15, false},
        {"Provider=OraOLEDB.Oracle.1;Server=(Embedded);Database=DEMO;", Kind::Embedded, "(Embedded)", "DEMO",
         "", "", 15, false},
        {"Provider=Foo.Bar;Server=S;", Kind::Unknown, "S", "", "", "", 15, false},
        {"", Kind::Unknown, "", "", "", "", 15, false},
        {"Database=D;Connect Timeout=abc", Kind::Unknown, "", "D", "", "", 15, false},
        {"Server=S;=valor;", Kind::SqlServer, "S", "", "", "", 15, true},
        {"Server=S;Pwd={sin cerrar", Kind::SqlServer, "S", "", "", "sin cerrar", 15, true},
    };
    for (const auto& c : cases) {
        // parse does not throw on bad text; it reports the problem through malformed() instead.
        auto cs = ConnectionString::parse(c.text);
        EXPECT_EQ(cs.kind(), c.kind) << c.text;
        EXPECT_EQ(cs.server(), c.server) << c.text;
        EXPECT_EQ(cs.database(), c.database) << c.text;
        EXPECT_EQ(cs.user(), c.user) << c.text;
        EXPECT_EQ(cs.password(), c.password) << c.text;
        // 15 is the default passed in, returned when the string gives no usable timeout.
        EXPECT_EQ(cs.connectTimeout(15), c.timeout) << c.text;
        EXPECT_EQ(cs.malformed(), c.malformed) << c.text;
    }
}

// The bad part is reported by its key, "Pwd", and not by its value. text() still returns the
// string exactly as given.
TEST(ConnectionString, MalformedPartIsNamedByItsKeyOnly) {
    auto cs = ConnectionString::parse("Server=S;Pwd=\"abc\"x;Other");
    EXPECT_TRUE(cs.malformed());
    EXPECT_EQ(cs.malformedPart(), "Pwd");
    EXPECT_EQ(cs.text(), "Server=S;Pwd=\"abc\"x;Other");
}

// Each string fails as a DbException numbered kUnspecified, with exactly one error record: IM002
// for an unknown or missing provider, and HY000 for a malformed string ("Database" has no '=').
// Afterwards the connection is still closed and keeps the string it was given.
TEST(ConnectionOpen, StringsNoEngineTakesFailClearly) {
    struct Case {
        const char* text;
        const char* state;
        const char* says;
    } cases[] = {
        {"Provider=Foo.Bar;Server=S;", "IM002", "Proveedor desconocido: Foo.Bar"},
        {"Database=D", "IM002", "Proveedor desconocido"},
        {"Server=(embedded);Database", "HY000", "mal formada"},
    };
    for (const auto& c : cases) {
        auto conn = Connection::create();
        try {
            conn->open(c.text);
            ADD_FAILURE() << c.text << " opened";
        } catch (const DbException& e) {
            EXPECT_EQ(e.number(), err::kUnspecified) << c.text;
            EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
            ASSERT_EQ(conn->errors().count(), 1u) << c.text;
            EXPECT_EQ(conn->errors()[0].sqlState, c.state) << c.text;
        }
        EXPECT_EQ(conn->state(), kStateClosed);
        EXPECT_EQ(conn->connectionString(), c.text);
    }
}

} // namespace
} // namespace ocnp::data
