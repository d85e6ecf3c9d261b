// What this program relies on in SQL Server, checked through the FreeTDS driver with statements only (no
// database files): on the TDS test server by default, on a site's own server when OCNP_TEST_SQLSERVER
// holds its connection string (each test process creates and drops its own table, OCNP_PRUEBA_TDS_<pid>,
// so that tests may run side by side on one database). The texts
// written to datetime columns are ones SQL Server reads alike in every date order.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/dbdll/ErrorLog.h"
#include "base/Steps.h"
#include "support/RunProgram.h"
#include "support/NeedsServer.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"
#include "support/SqlServerTable.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace ocnp::data {
namespace {

using ocnp::testing::TdsServer;

class SqlServerBehaviour : public ocnp::testing::SqlServerTable {
protected:
    SqlServerBehaviour()
        : SqlServerTable("OCNP_PRUEBA_TDS",
                         "CREATE TABLE OCNP_PRUEBA_TDS (ID INT IDENTITY(1,1) PRIMARY KEY, NOMBRE VARCHAR(10) NOT "
                         "NULL UNIQUE, SALDO MONEY, ALTA DATETIME, CANT INT)") {}

    void SetUp() override {
        SqlServerTable::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        exec("INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, SALDO, ALTA, CANT) VALUES ('Ana', 10.5, "
             "'2026-12-02T10:00:00', 7)");
    }

    // The table's rows as text, to see that a refused change left them as they were.
    std::string table() {
        std::string out;
        auto rs = exec("SELECT ID, NOMBRE, SALDO, ALTA, CANT FROM OCNP_PRUEBA_TDS ORDER BY ID");
        for (; !rs->eof(); rs->moveNext()) {
            for (size_t i = 0; i < 5; ++i)
                out += rs->field(i).value().toString() + "|";
            out += "\n";
        }
        return out;
    }
};

TEST_F(SqlServerBehaviour, ErrorsCarrySqlServerNumbers) {
    struct Case {
        const char* sql;
        long native;
    } cases[] = {
        {"SELECT * FROM OCNP_NO_EXISTE", 208},
        {"SELECT NO_EXISTE FROM OCNP_PRUEBA_TDS", 207},
        {"SELEC * FROM OCNP_PRUEBA_TDS", 102},
        {"INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Ana')", 2627},
        {"SELECT 1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nativeOf(c.sql), c.native) << c.sql;
}

// The server's refusals through FreeTDS reach the operator in Spanish (the data-access class's report) and
// the error log in the server's own words.
TEST_F(SqlServerBehaviour, RefusalsAreToldInSpanishAndLoggedInTheServersWords) {
    struct Case {
        const char* sql;
        long native;
        const char* told; // a phrase of the operator's text
        const char* said; // a phrase of the server's words, for the log only
    } cases[] = {
        {"INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Ana')", 2627, "Ya existe un registro con la misma clave",
         "Violation of"},
        {"INSERT INTO OCNP_PRUEBA_TDS (SALDO) VALUES (1)", 515, "Falta un dato obligatorio: la columna «NOMBRE»",
         "Cannot insert the value NULL"},
        {"INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Demasiado largo')", 8152,
         "Un texto es más largo de lo que admite su columna", "would be truncated"},
        {"SELECT CAST(123456.7 AS DECIMAL(4,1)) AS X", 8115, "Un número es demasiado grande", "Arithmetic overflow"},
        {"SELECT * FROM OCNP_NO_EXISTE", 208, "No existe en la base de datos la tabla o vista «OCNP_NO_EXISTE»",
         "Invalid object name"},
        {"SELEC * FROM OCNP_PRUEBA_TDS", 102, "La instrucción SQL tiene un error de sintaxis", "Incorrect syntax"},
    };
    ocnp::testing::ScriptedOperator op;
    const std::string logFile = dir_.file("QDERR.LOG");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        op.asked.clear();
        try {
            exec(c.sql);
            ADD_FAILURE() << "the server took it";
        } catch (const DbException&) {
            ASSERT_FALSE(conn_->errors().empty());
            EXPECT_EQ(conn_->errors()[0].nativeError, c.native);
            reportError(ErrorReporter::DataAccess, currentError(), kOkOnly, std::string("Prueba"), logFile);
        }
        ASSERT_EQ(op.asked.size(), 1u);
        const std::string& shown = op.asked[0].text;
        EXPECT_NE(shown.find(c.told), std::string::npos) << shown;
        EXPECT_EQ(shown.find(c.said), std::string::npos) << shown;
        EXPECT_EQ(shown.find("[FreeTDS]"), std::string::npos) << shown;
        const std::string log = ocnp::testing::slurp(logFile);
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
    }
}

TEST_F(SqlServerBehaviour, IdentityAndTypesComeAsSqlServerSendsThem) {
    long n = 0;
    exec("INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, SALDO) VALUES ('Bruno', -2.75)", n);
    EXPECT_EQ(n, 1);
    auto id = exec("SELECT @@IDENTITY");
    EXPECT_EQ(id->field(size_t{0}).type(), adtype::kNumeric) << "numeric(38,0)";
    EXPECT_EQ(id->field(size_t{0}).value().toLong(), 2);
    auto rs = exec("SELECT ID, NOMBRE, SALDO, ALTA, CANT FROM OCNP_PRUEBA_TDS WHERE ID = 1");
    EXPECT_EQ(rs->field("ID").type(), adtype::kInteger);
    EXPECT_EQ(rs->field("NOMBRE").type(), adtype::kVarChar);
    EXPECT_EQ(rs->field("NOMBRE").definedSize(), 10);
    EXPECT_EQ(rs->field("SALDO").type(), adtype::kCurrency);
    EXPECT_EQ(rs->field("SALDO").value().toCurrency(), Currency::fromRaw(105000));
    EXPECT_EQ(rs->field("ALTA").type(), adtype::kDate);
    EXPECT_EQ(rs->field("ALTA").value().toDate()->toIso(), "2026-12-02 10:00:00");
}

// The connection reads the system's day/month texts day first whatever the login's language: the driver
// logs in as us_english, which reads them month first.
TEST_F(SqlServerBehaviour, DayMonthTextsMeanWhatTheySay) {
    struct Case {
        const char* since;
        const char* count;
    } cases[] = {{"01/12/2026", "1"}, {"03/12/2026", "0"}, {"13/11/2026", "1"}};
    for (const auto& c : cases) {
        try {
            auto rs = exec(std::string("SELECT COUNT(*) AS N FROM OCNP_PRUEBA_TDS WHERE ALTA >= '") +
                           c.since + "'");
            EXPECT_EQ(rs->field("N").value().toString(), c.count) << c.since;
        } catch (const DbException& e) {
            ADD_FAILURE() << c.since << ": " << e.description();
        }
    }
}

// What SQL Server refuses reaches the program's error handling with SQL Server's number, and the refused
// change leaves the table as it was. The connection has set DATEFORMAT dmy; "mdy" cases set it first.
TEST_F(SqlServerBehaviour, RefusedValuesAndComparisonsCarryTheirNumbers) {
    struct Case {
        const char* dateFormat; // nullptr: the connection's own (dmy)
        const char* sql;
        long native; // 0: runs
    } cases[] = {
        // Declared lengths (SQL Server 2019 and later say 2628, which the connection reads as 8152).
        {nullptr, "INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Nombre largo')", 8152},
        {nullptr, "UPDATE OCNP_PRUEBA_TDS SET NOMBRE = 'Ana Maria Paz' WHERE ID = 1", 8152},
        {nullptr, "INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Ñandú      ')", 0}, // blanks beyond: cut
        {nullptr, "INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Diez letra')", 0},
        // A NULL in a column that takes none: 515, not the 547 of other constraints.
        {nullptr, "INSERT INTO OCNP_PRUEBA_TDS (SALDO) VALUES (1)", 515},
        // A text that is no number meets an int column.
        {nullptr, "INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, CANT) VALUES ('Beto', 'siete')", 245},
        {nullptr, "UPDATE OCNP_PRUEBA_TDS SET CANT = '7,5' WHERE ID = 1", 245},
        {nullptr, "SELECT NOMBRE FROM OCNP_PRUEBA_TDS WHERE CANT = 'siete'", 245},
        {nullptr, "SELECT NOMBRE FROM OCNP_PRUEBA_TDS WHERE ID IN ('1', 'uno')", 245},
        {nullptr, "DELETE FROM OCNP_PRUEBA_TDS WHERE 'x' <> ID", 245},
        {nullptr, "SELECT NOMBRE FROM OCNP_PRUEBA_TDS WHERE CANT = ' 7 '", 0},
        {nullptr, "UPDATE OCNP_PRUEBA_TDS SET CANT = '8' WHERE NOMBRE = 'siete'", 0},
        // Day/month texts in the session's date order.
        {nullptr, "INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, ALTA) VALUES ('Carla', '13/11/2026')", 0},
        {"mdy", "INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, ALTA) VALUES ('Dario', '13/11/2026')", 242},
        {"mdy", "UPDATE OCNP_PRUEBA_TDS SET ALTA = '31/12/2026' WHERE ID = 1", 242},
        {nullptr, "INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, ALTA) VALUES ('Eva', 'mañana')", 241},
        {nullptr, "SELECT CONVERT(datetime, '13/11/2026') AS D", 0},
        {"mdy", "SELECT CONVERT(datetime, '13/11/2026') AS D", 242},
        {"mdy", "SELECT CONVERT(datetime, '13/11/2026', 103) AS D", 0},
    };
    const std::string before = table();
    for (const auto& c : cases) {
        exec(std::string("SET DATEFORMAT ") + (c.dateFormat ? c.dateFormat : "dmy"));
        exec("BEGIN TRANSACTION");
        EXPECT_EQ(nativeOf(c.sql), c.native) << c.sql;
        if ((c.native == 245 || c.native == 242 || c.native == 241) && !conn_->errors().empty()) {
            EXPECT_NE(conn_->errors()[0].engineText.find("onversion"), std::string::npos) << c.sql;
            EXPECT_NE(conn_->errors()[0].description.find("no se puede convertir"), std::string::npos) << c.sql;
        }
        if (c.native != 0 && c.sql[0] != 'S') {
            EXPECT_EQ(table(), before) << c.sql << ": the refused change is rolled back";
        }
        exec("ROLLBACK TRANSACTION");
        exec("SET DATEFORMAT dmy");
    }
}

// SQL Server 2019 and later word truncation as 2628, naming the table, the column and the value cut
// short; the connection reads it as 8152, which the program handles.
TEST(SqlServerTruncation, Number2628ReadsAs8152) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's --truncation-2628; a site's server words truncation as its "
                              "version does (RefusedValuesAndComparisonsCarryTheirNumbers)");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), "CREATE TABLE T (ID INT, NOMBRE NVARCHAR(4))");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"}, {"--truncation-2628"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    auto conn = Connection::create();
    conn->open("PROVIDER=SQLOLEDB;Server=" + server.serverName() + ";Database=PRUEBA;UId=PRUEBA;Pwd=PRUEBA;");
    long native = 0;
    try {
        conn->execute("INSERT INTO T (ID, NOMBRE) VALUES (1, N'Añadido')");
    } catch (const DbException&) {
        ASSERT_FALSE(conn->errors().empty());
        native = conn->errors()[0].nativeError;
        EXPECT_NE(conn->errors()[0].engineText.find(
                      "in table 'PRUEBA.dbo.T', column 'NOMBRE'. Truncated value: 'Añad'."),
                  std::string::npos)
            << conn->errors()[0].description;
    }
    EXPECT_EQ(native, err::kNativeTruncation);
    EXPECT_EQ(conn->execute("SELECT COUNT(*) AS N FROM T")->field("N").value().toLong(), 0);
}

// Rows with many nulls (SQL Server sends them as NBCROW: a bitmap of the nulls, then the other values)
// read value for value, whichever columns are null.
TEST_F(SqlServerBehaviour, RowsWithManyNullsReadValueForValue) {
    exec("INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Sin datos')");
    exec("INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, CANT) VALUES ('Solo cant', 3)");
    exec("INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, SALDO, ALTA) VALUES ('Saldo', 1.25, '2026-12-03T08:00:00')");
    auto rs = exec("SELECT NOMBRE, NULL AS N1, SALDO, NULL AS N2, ALTA, CANT, NULL AS N3, NULL AS N4, "
                   "NULL AS N5, NULL AS N6 FROM OCNP_PRUEBA_TDS ORDER BY ID");
    std::vector<std::string> rows;
    for (; !rs->eof(); rs->moveNext()) {
        std::string r;
        for (size_t i = 0; i < 10; ++i) {
            const Variant v = rs->field(i).value();
            r += (v.isNull() ? "-" : v.toString()) + "|";
        }
        rows.push_back(r);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Ana|-|10.5|-|02/12/2026 10:00:00|7|-|-|-|-|",
                                              "Sin datos|-|-|-|-|-|-|-|-|-|", "Solo cant|-|-|-|-|3|-|-|-|-|",
                                              "Saldo|-|1.25|-|03/12/2026 08:00:00|-|-|-|-|-|"}));
}

// CONVERT and a day/month text stored in a datetime column read in the session's order.
TEST_F(SqlServerBehaviour, DayMonthTextsFollowTheSessionsDateOrder) {
    struct Case {
        const char* dateFormat;
        const char* expected;
    } cases[] = {{"dmy", "2026-02-01 00:00:00"}, {"mdy", "2026-01-02 00:00:00"}};
    for (const auto& c : cases) {
        exec(std::string("SET DATEFORMAT ") + c.dateFormat);
        auto rs = exec("SELECT CONVERT(datetime, '01/02/2026') AS D");
        EXPECT_EQ(rs->field("D").value().toDate()->toIso(), c.expected) << c.dateFormat;
        exec("UPDATE OCNP_PRUEBA_TDS SET ALTA = '01/02/2026' WHERE ID = 1");
        rs = exec("SELECT ALTA FROM OCNP_PRUEBA_TDS WHERE ID = 1");
        EXPECT_EQ(rs->field("ALTA").value().toDate()->toIso(), c.expected) << c.dateFormat;
    }
}

} // namespace
} // namespace ocnp::data
