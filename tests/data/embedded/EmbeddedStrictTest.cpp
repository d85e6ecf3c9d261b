// The embedded engine is no kinder than SQL Server where a program could come to rely on it: a number too
// wide for its decimal type raises 8115 instead of coming back cut, @@IDENTITY sees a trigger's insert
// while SCOPE_IDENTITY() keeps the statement's own, case is ignored for every letter of code page 1252
// (accents kept apart), and a double-quoted text is a name.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/conformance/SqliteFiles.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

using ocnp::testing::runSqlOnFile;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

class EmbeddedStrict : public ::testing::Test {
protected:
    void SetUp() override {
        runSqlOnFile(
            dir_.file("EMPRESA.db"),
            "CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, NOMBRE VARCHAR(20) COLLATE NOCASE,"
            " LIBRE VARCHAR(20), IMPORTE DECIMAL(10,2));"
            "CREATE TABLE AUDITORIA (ID INTEGER PRIMARY KEY AUTOINCREMENT, QUE VARCHAR(40));"
            "CREATE TABLE NOTAS (QUE VARCHAR(40));"
            "INSERT INTO AUDITORIA (ID, QUE) VALUES (500, 'previa');");
        conn_ = Connection::create();
        conn_->open("Provider=SQLOLEDB;Server=(embedded);Database=EMPRESA;");
    }
    long nativeOf(const std::string& sql) {
        try {
            conn_->execute(sql);
        } catch (const DbException&) {
            return conn_->errors().empty() ? -1 : conn_->errors()[0].nativeError;
        }
        return 0;
    }
    Variant scalar(const std::string& sql) { return conn_->execute(sql)->field(size_t{0}).value(); }

    TempDir dir_;
    ScopedEnv env_{"OCNP_DATA_DIR", dir_.str()};
    ConnectionPtr conn_;
};

TEST_F(EmbeddedStrict, ANumberTooWideForItsDecimalRaises8115) {
    struct Case {
        const char* sql;
        long native;
    } cases[] = {
        {"SELECT CAST(123456789012.5 AS decimal(10,2)) AS D", 8115},
        {"SELECT CAST(99999999.995 AS decimal(10,2)) AS D", 8115},
        {"SELECT CONVERT(numeric(5,0), 123456) AS D", 8115},
        {"SELECT CAST(12345678901234567 AS money) AS D", 8115},
        {"SELECT CAST(1234567890123456789 AS decimal) AS D", 8115}, // decimal alone is decimal(18,0)
        {"SELECT CAST(99999999.99 AS decimal(10,2)) AS D", 0},
        {"SELECT TRY_CAST(123456789012.5 AS decimal(10,2)) AS D", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nativeOf(c.sql), c.native) << c.sql;
    EXPECT_TRUE(scalar("SELECT TRY_CAST(123456789012.5 AS decimal(10,2)) AS D").isNull());
    EXPECT_EQ(scalar("SELECT CAST(12345678.125 AS decimal(10,2)) AS D").toString(), "12345678.13");
    EXPECT_EQ(scalar("SELECT CAST(-2.5 AS decimal(3,1)) AS D").toString(), "-2.5");
}

// An insert trigger's own insert moves @@IDENTITY (as on SQL Server, so a program that reads @@IDENTITY
// after its INSERT is caught here too); SCOPE_IDENTITY() stays the statement's own row. An insert into a
// table without an identity moves neither.
TEST_F(EmbeddedStrict, IdentityFollowsTheTriggerScopeIdentityTheStatement) {
    runSqlOnFile(dir_.file("EMPRESA.db"), "CREATE TRIGGER T_AUDITA AFTER INSERT ON T BEGIN "
                                          "INSERT INTO AUDITORIA (QUE) VALUES ('alta ' || NEW.NOMBRE); END;");
    conn_->close();
    conn_->open("Provider=SQLOLEDB;Server=(embedded);Database=EMPRESA;");
    conn_->execute("INSERT INTO T (NOMBRE) VALUES ('JUAN')");
    EXPECT_EQ(scalar("SELECT @@IDENTITY").toLong(), 501);
    EXPECT_EQ(scalar("SELECT SCOPE_IDENTITY()").toLong(), 1);
    conn_->execute("INSERT INTO NOTAS (QUE) VALUES ('sin identidad')");
    EXPECT_EQ(scalar("SELECT @@IDENTITY").toLong(), 501);
    EXPECT_EQ(scalar("SELECT IDENTIDAD FROM (SELECT @@IDENTITY AS IDENTIDAD) X").toLong(), 501);
}

TEST_F(EmbeddedStrict, IdentityWithoutATriggerIsTheInsertedRow) {
    EXPECT_TRUE(scalar("SELECT @@IDENTITY").isNull()) << "no insert yet";
    conn_->execute("INSERT INTO T (NOMBRE) VALUES ('ANA')");
    EXPECT_EQ(scalar("SELECT @@IDENTITY").toLong(), 1);
    EXPECT_EQ(scalar("SELECT SCOPE_IDENTITY()").toLong(), 1);
}

// Case is ignored for every letter of the code page, in columns declared so and in compared literals;
// accents are kept apart; trailing blanks are ignored.
TEST_F(EmbeddedStrict, CaseIsIgnoredForTheWholeCodePageAccentsAreNot) {
    for (const char* name : {"Ñandú", "élite", "Šárka", "Œuvre", "ÿes", "abc  "})
        conn_->execute(std::string("INSERT INTO T (NOMBRE, LIBRE) VALUES ('") + name + "', '" + name + "')");
    struct Case {
        const char* where;
        long rows;
    } cases[] = {
        {"NOMBRE = 'ÑANDÚ'", 1},        {"LIBRE = 'ÑANDÚ'", 1}, {"NOMBRE = 'nandu'", 0},
        {"NOMBRE = 'ÉLITE'", 1},        {"LIBRE = 'elite'", 0}, {"NOMBRE = 'ŠÁRKA'", 1},
        {"LIBRE = 'œUVRE'", 1},         {"NOMBRE = 'ŸES'", 1},  {"NOMBRE = 'ABC'", 1},
        {"UPPER(NOMBRE) = 'ŒUVRE'", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM T WHERE ") + c.where).toLong(), c.rows) << c.where;
}

TEST_F(EmbeddedStrict, DoubleQuotedTextsAreNames) {
    conn_->execute("INSERT INTO T (NOMBRE) VALUES ('uno')");
    EXPECT_EQ(nativeOf("SELECT \"NOMBRE\" FROM T"), 0);
    EXPECT_EQ(nativeOf("SELECT \"no es columna\" FROM T"), 207);
    EXPECT_EQ(nativeOf("SELECT NOMBRE FROM T WHERE NOMBRE = \"uno\""), 207);
}

} // namespace
} // namespace ocnp::data
