// Where SQL Server is stricter than a lenient engine, checked through the FreeTDS driver: arithmetic
// overflow (8115) instead of a cut number, char(n) values padded to their length, case ignored for every
// letter of the collation's code page with accents kept apart, double-quoted texts read as names
// (QUOTED_IDENTIFIER ON, which FreeTDS's login sets), @@IDENTITY against SCOPE_IDENTITY() under an insert
// trigger, and a deadlock victim (1205) whose transaction is rolled back. The statement-only tests run on
// a site's own server too (OCNP_TEST_SQLSERVER).
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "support/SqlServerTable.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ocnp::data {
namespace {

using ocnp::testing::TdsServer;

class SqlServerStrict : public ocnp::testing::SqlServerTable {
protected:
    SqlServerStrict()
        : SqlServerTable("OCNP_ESTRICTO",
                         "CREATE TABLE OCNP_ESTRICTO (ID INT IDENTITY(1,1) PRIMARY KEY, NOMBRE "
                         "VARCHAR(20), CODIGO CHAR(5), NCODIGO NCHAR(4), IMPORTE DECIMAL(10,2), "
                         "SALDO MONEY)") {}

    long count(const std::string& where) {
        return exec("SELECT COUNT(*) AS N FROM OCNP_ESTRICTO WHERE " + where)->field("N").value().toLong();
    }
};

// A number too wide for its decimal or money type ends the statement with 8115; nothing is cut or stored.
TEST_F(SqlServerStrict, ArithmeticOverflowIsRefusedWith8115) {
    struct Case {
        const char* sql;
        long native;
    } cases[] = {
        {"SELECT CAST(123456789012.5 AS decimal(10,2)) AS D", 8115},
        {"SELECT CAST(99999999.995 AS decimal(10,2)) AS D", 8115}, // rounds up to nine whole digits
        {"SELECT CONVERT(numeric(5,0), 123456) AS D", 8115},
        {"SELECT CAST(99999999.99 AS decimal(10,2)) AS D", 0},
        {"INSERT INTO OCNP_ESTRICTO (NOMBRE, IMPORTE) VALUES ('grande', 123456789012.5)", 8115},
        {"INSERT INTO OCNP_ESTRICTO (NOMBRE, SALDO) VALUES ('enorme', 12345678901234567)", 8115},
        {"INSERT INTO OCNP_ESTRICTO (NOMBRE, IMPORTE) VALUES ('cabe', 12345678.12)", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nativeOf(c.sql), c.native) << c.sql;
    EXPECT_EQ(count("NOMBRE IN ('grande', 'enorme')"), 0);
    EXPECT_EQ(exec("SELECT CAST(12345678.125 AS decimal(10,2)) AS D")->field("D").value().toString(),
              "12345678.13");
}

// char(n) and nchar(n) come back padded to their length; varchar does not. A comparison ignores the
// trailing blanks.
TEST_F(SqlServerStrict, FixedLengthTextsComePadded) {
    exec("INSERT INTO OCNP_ESTRICTO (NOMBRE, CODIGO, NCODIGO) VALUES ('ab', 'ab', N'ñ')");
    auto rs = exec("SELECT NOMBRE, CODIGO, NCODIGO FROM OCNP_ESTRICTO");
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("NOMBRE").value().toString(), "ab");
    EXPECT_EQ(rs->field("CODIGO").value().toString(), "ab   ");
    EXPECT_EQ(rs->field("NCODIGO").value().toString(), "ñ   ");
    EXPECT_EQ(count("CODIGO = 'ab'"), 1);
}

// Case is ignored for every letter of code page 1252, accents are not.
TEST_F(SqlServerStrict, CaseIsIgnoredForTheWholeCodePageAccentsAreNot) {
    for (const char* name : {"Ñandú", "élite", "Šárka", "Œuvre", "ÿes"})
        exec(std::string("INSERT INTO OCNP_ESTRICTO (NOMBRE) VALUES ('") + name + "')");
    struct Case {
        const char* where;
        long rows;
    } cases[] = {
        {"NOMBRE = 'ÑANDÚ'", 1},        {"NOMBRE = 'ñandú'", 1},
        {"NOMBRE = 'nandu'", 0},        {"NOMBRE = 'ÉLITE'", 1},
        {"NOMBRE = 'elite'", 0},        {"NOMBRE = 'šÁRKA'", 1},
        {"NOMBRE = 'œUVRE'", 1},        {"NOMBRE = 'ŸES'", 1},
        {"UPPER(NOMBRE) = 'ÑANDÚ'", 1}, {"NOMBRE IN ('ÑANDÚ', 'ÉLITE')", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count(c.where), c.rows) << c.where;
}

// A double-quoted text is a name: an unknown one is an unknown column (207), never a string.
TEST_F(SqlServerStrict, DoubleQuotedTextsAreNames) {
    exec("INSERT INTO OCNP_ESTRICTO (NOMBRE) VALUES ('uno')");
    EXPECT_EQ(nativeOf("SELECT \"NOMBRE\" FROM OCNP_ESTRICTO"), 0);
    EXPECT_EQ(nativeOf("SELECT \"no es columna\" FROM OCNP_ESTRICTO"), 207);
    EXPECT_EQ(nativeOf("SELECT NOMBRE FROM OCNP_ESTRICTO WHERE NOMBRE = \"uno\""), 207);
}

// With an insert trigger that inserts into another table with an identity, @@IDENTITY is the trigger's
// row and SCOPE_IDENTITY() the statement's own (in the same batch; a later batch is another scope).
TEST(SqlServerIdentity, ATriggersInsertMovesIdentityNotScopeIdentity) {
    OCNP_TDS_TEST_SERVER_ONLY("the trigger is made in the test server's database file");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"),
                           "CREATE TABLE ACCESO (ID INTEGER PRIMARY KEY AUTOINCREMENT, USUARIO VARCHAR(20));"
                           "CREATE TABLE AUDITORIA (ID INTEGER PRIMARY KEY AUTOINCREMENT, QUE VARCHAR(40));"
                           "INSERT INTO AUDITORIA (ID, QUE) VALUES (500, 'previa');"
                           "CREATE TRIGGER ACCESO_AUDITA AFTER INSERT ON ACCESO BEGIN "
                           "INSERT INTO AUDITORIA (QUE) VALUES ('alta ' || NEW.USUARIO); END;");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    auto conn = Connection::create();
    conn->open(server.connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
    auto rs = conn->execute("INSERT INTO ACCESO (USUARIO) VALUES ('JUAN'); "
                            "SELECT SCOPE_IDENTITY() AS PROPIO");
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("PROPIO").value().toLong(), 1);
    EXPECT_EQ(conn->execute("SELECT @@IDENTITY AS ULTIMO")->field("ULTIMO").value().toLong(), 501);
    EXPECT_TRUE(conn->execute("SELECT SCOPE_IDENTITY() AS PROPIO")->field("PROPIO").value().isNull())
        << "a later batch is another scope";
}

// A number wider than its column's precision can only be in a file written around the server; it must
// not reach the client as another number (the driver reads numeric(10,2) in 40 bits: 123456789012.50
// would read as 2510509957.14).
TEST(SqlServerDecimals, AStoredNumberWiderThanItsColumnIsNeverReadAsAnotherNumber) {
    OCNP_TDS_TEST_SERVER_ONLY("a value SQL Server would not have stored, written in the database file");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), "CREATE TABLE T (ID INT, IMPORTE DECIMAL(10,2));"
                                                  "INSERT INTO T VALUES (1, 123456789012.5), (2, 12.5);");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    auto conn = Connection::create();
    conn->open(server.connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
    auto rs = conn->execute("SELECT IMPORTE FROM T ORDER BY ID");
    ASSERT_FALSE(rs->eof());
    EXPECT_TRUE(rs->field("IMPORTE").value().isNull()) << rs->field("IMPORTE").value().toString();
    rs->moveNext();
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("IMPORTE").value().toString(), "12.5");
}

// The control port's "arm deadlock <text>" makes the session that next sends that statement the deadlock
// victim: 1205, and its whole transaction is rolled back; the session goes on.
TEST(SqlServerDeadlock, TheVictimsTransactionIsRolledBack) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's control port chooses the victim");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), "CREATE TABLE T (ID INT PRIMARY KEY, NOMBRE VARCHAR(10));"
                                                  "INSERT INTO T VALUES (1, 'antes');");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    auto conn = Connection::create();
    conn->open(server.connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
    conn->beginTrans();
    conn->execute("DELETE FROM T WHERE ID = 1");
    conn->execute("INSERT INTO T VALUES (2, 'dos')");
    ASSERT_EQ(server.control("arm deadlock INSERT INTO T VALUES (3"), "ok 0");
    long native = 0;
    try {
        conn->execute("INSERT INTO T VALUES (3, 'tres')");
    } catch (const DbException&) {
        ASSERT_FALSE(conn->errors().empty());
        native = conn->errors()[0].nativeError;
        EXPECT_NE(conn->errors()[0].engineText.find("deadlock victim"), std::string::npos);
        EXPECT_NE(conn->errors()[0].description.find("interbloqueo"), std::string::npos);
    }
    EXPECT_EQ(native, 1205);
    auto rs = conn->execute("SELECT COUNT(*) AS N, MIN(NOMBRE) AS PRIMERO FROM T");
    EXPECT_EQ(rs->field("N").value().toLong(), 1);
    EXPECT_EQ(rs->field("PRIMERO").value().toString(), "antes") << "the delete before it was rolled back too";
    EXPECT_EQ(ocnp::testing::queryOne(dir.file("PRUEBA.db"), "SELECT count(*) FROM T"), "1");
}

} // namespace
} // namespace ocnp::data
