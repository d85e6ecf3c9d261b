// Translated statements run on a real in-memory SQLite database with the registered functions.
#include "base/Clock.h"
#include "data/common/Error.h"
#include "data/dialect/TsqlToSqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

using namespace ocnp;
using namespace ocnp::data;
using namespace ocnp::data::dialect;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test gets a fresh in-memory database with the translator's functions registered. A context
// whose attach callback attaches a real in-memory schema lets translated statements touch more
// than one database.
class DialectRun : public ::testing::Test {
protected:
    void SetUp() override {
        // SQLITE_OPEN_URI makes SQLite read the "file:...?mode=memory" names in the later ATTACH
        // statements as URIs. Without it, they would be taken as plain file names.
        ASSERT_EQ(sqlite3_open_v2(":memory:", &db,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
                  SQLITE_OK);
        // The translated SQL calls these registered functions, such as ocnp_add for "+", so they
        // must exist before the first run.
        registerFunctions(db);
        ctx.currentDatabase = "EMPRESA";
        // The callback maps a name to "db_" plus the name, so VADIREV becomes db_VADIREV. It
        // attaches the schema only on the first request; a repeated ATTACH under an alias already
        // in use would fail.
        ctx.attachDatabase = [this](const std::string& name) {
            const std::string schema = "db_" + name;
            if (!attachedSchemas.insert(schema).second) return schema;
            const std::string sql =
                "ATTACH DATABASE 'file:" + schema + "?mode=memory&cache=shared' AS " + schema;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
            return schema;
        };
    }
    void TearDown() override { sqlite3_close(db); }

    // Runs every statement of the translation; returns the rows of the last one that has columns.
    // NULL reads as "NULL". A failing statement fails the test with SQLite's message.
    Rows run(const std::string& tsql) {
        Rows rows;
        // A single T-SQL text can translate into several SQLite statements, split at line breaks
        // or between consecutive INSERTs, and each is prepared and stepped in turn.
        for (const auto& sql : translate(tsql, ctx).statements) {
            sqlite3_stmt* st = nullptr;
            // A failed prepare leaves st null, so there is nothing to finalize. The test is failed
            // and the rows gathered so far are returned.
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
                return rows;
            }
            Rows these;
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* t = sqlite3_column_text(st, i);
                    // sqlite3_column_text returns a null pointer for SQL NULL, which is shown as
                    // the text "NULL".
                    row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
                }
                these.push_back(std::move(row));
            }
            // The message is copied before finalizing, and a runtime_error is thrown so that tests
            // can use EXPECT_THROW and then inspect lastError.
            if (rc != SQLITE_DONE) {
                lastError = sqlite3_errmsg(db);
                sqlite3_finalize(st);
                throw std::runtime_error(lastError);
            }
            // Only a statement with result columns replaces the rows. A trailing INSERT or COMMIT
            // keeps an earlier SELECT's rows, while a SELECT returning nothing still clears them.
            if (sqlite3_column_count(st) > 0) rows = std::move(these);
            sqlite3_finalize(st);
        }
        return rows;
    }
    // Returns the first column of the first row, or "<no row>" when the last result was empty.
    std::string value(const std::string& tsql) {
        Rows r = run(tsql);
        return r.empty() || r[0].empty() ? "<no row>" : r[0][0];
    }

    sqlite3* db = nullptr;
    TranslationContext ctx;
    // Holds the message of the most recent failed step, read after EXPECT_THROW.
    std::string lastError;
    // Schemas already attached on this connection, consulted by the attach callback.
    std::set<std::string> attachedSchemas;
};

// The "+" operator joins when both sides are text and adds when either side is a number, reading
// padded numeric text such as ' 4 ' as 4. NULL on either side gives NULL. A date plus 1 moves
// forward one day.
TEST_F(DialectRun, PlusJoinsTextsAndAddsNumbers) {
    run("CREATE TABLE V (SUCURSAL varchar(4), NUMERO varchar(8), LETRA char(1), IMPORTE money, CANT int, F "
        "datetime)");
    run("INSERT INTO V VALUES ('0001', '00001234', 'A', 10.5, 3, '01/02/2026')");
    struct Case {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"SUCURSAL + NUMERO + LETRA", "000100001234A"},
        {"IMPORTE + CANT", "13.5"},
        {"CANT + CANT * 2", "9"},
        {"'a' + 'b'", "ab"},
        {"1 + 2", "3"},
        {"'1' + 2", "3"},
        {"CANT + ' 4 '", "7"},
        {"NULL + 'a'", "NULL"},
        {"SUCURSAL + NULL", "NULL"},
        {"10 - 4 + 1", "7"},
        {"-CANT + 1", "-2"},
        {"F + 1", "2026-02-02 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(value(std::string("SELECT ") + c.expr + " FROM V"), c.expected);
    }
    // SQL Server refuses to read a word as a number; so does ocnp_add.
    EXPECT_THROW(run("SELECT LETRA + 1 FROM V"), std::runtime_error);
    EXPECT_NE(lastError.find("Conversion failed"), std::string::npos);
}

// TOP is applied after the ORDER BY: n sorts 'a', 'b', 'c', so ids 2 and 3 come first. In the
// UNION, TOP limits only its own branch, and the final ORDER BY sorts the combined rows.
TEST_F(DialectRun, TopWithOrderByTakesTheFirstRowsOfTheOrder) {
    run("CREATE TABLE T (id int, n varchar(10))");
    run("INSERT INTO T VALUES (1, 'c') INSERT INTO T VALUES (2, 'a') INSERT INTO T VALUES (3, 'b')");
    EXPECT_EQ(run("SELECT TOP 2 id FROM T with(nolock) ORDER BY n"), (Rows{{"2"}, {"3"}}));
    EXPECT_EQ(value("select  top 1 * from T  with(nolock) "), "1");
    EXPECT_EQ(run("SELECT id FROM T WHERE n = (SELECT TOP 1 n FROM T ORDER BY n DESC)"), (Rows{{"1"}}));
    EXPECT_EQ(run("SELECT TOP 1 id FROM T UNION SELECT id FROM T WHERE id = 3 ORDER BY 1"),
              (Rows{{"1"}, {"3"}}));
}

// Day-first literals are stored as ISO text, and comparison literals are converted the same way.
// For example, '1/2/2026 23:59' is February 1 at 23:59, so id 2 at 08:30 falls inside and id 3 on
// February 10 falls outside.
TEST_F(DialectRun, DayMonthYearLiteralsCompareAsDates) {
    run("CREATE TABLE M (id int, FECHA datetime)");
    run("INSERT INTO M (id, FECHA) VALUES (1, '31/01/2026')\r"
        "INSERT INTO M (id, FECHA) VALUES (2, '01/02/2026 08:30')\r"
        "INSERT INTO M (id, FECHA) VALUES (3, '2026-02-10 00:00:00')");
    EXPECT_EQ(value("SELECT FECHA FROM M WHERE id = 2"), "2026-02-01 08:30:00");
    EXPECT_EQ(run("SELECT id FROM M WHERE FECHA >= '01/02/2026' ORDER BY id"), (Rows{{"2"}, {"3"}}));
    EXPECT_EQ(run("SELECT id FROM M WHERE FECHA BETWEEN '1/1/2026' AND '1/2/2026 23:59' ORDER BY id"),
              (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(run("SELECT id FROM M WHERE FECHA = '2026-02-10'"), (Rows{{"3"}}));
    EXPECT_EQ(run("SELECT id FROM M WHERE FECHA < CONVERT(datetime, '31/01/2026 12:00', 103)"),
              (Rows{{"1"}}));
    run("UPDATE M SET FECHA = '15/03/2026' WHERE id = 3");
    EXPECT_EQ(value("SELECT CONVERT(varchar(10), FECHA, 103) FROM M WHERE id = 3"), "15/03/2026");
}

TEST_F(DialectRun, FunctionsBehaveAsSqlServers) {
    // The manual clock fixes getdate(). EXPECT failures in the loop do not stop the test, so
    // setClock(nullptr) below is always reached.
    ManualClock clockNow(DateTime::fromCivilOrThrow(2026, 3, 5, 14, 7, 9));
    setClock(&clockNow);
    struct Case {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"getdate()", "2026-03-05 14:07:09"},
        {"YEAR('2026-03-05 10:00:00')", "2026"},
        {"MONTH('05/03/2026')", "3"},
        {"DAY(getdate())", "5"},
        {"LEN('abc  ')", "3"},
        {"LEN(N'año')", "3"},
        {"ISNULL(NULL, 'x')", "x"},
        {"CHARINDEX('B', 'abcb')", "2"},
        {"CHARINDEX('b', 'abcb', 3)", "4"},
        {"CHARINDEX('z', 'abc')", "0"},
        {"LTRIM('  a ') + '|'", "a |"},
        {"RTRIM('  a ') + '|'", "  a|"},
        {"UPPER('año')", "AÑO"},
        {"LOWER('ÁRBOL')", "árbol"},
        {"SUBSTRING('0001000012A', 5, 8)", "000012A"},
        {"SUBSTRING('abc', 0, 2)", "a"},
        {"LEFT('abc', 2) + RIGHT('abc', 2)", "abbc"},
        {"REPLACE('Abcabc', 'A', 'x')", "xbcxbc"},
        {"DATEADD(day, -10, '2026-03-05 14:07:09')", "2026-02-23 14:07:09"},
        {"DATEADD(month, 1, '31/01/2024')", "2024-02-29 00:00:00"},
        {"DATEADD(yy, 1, '2024-02-29')", "2025-02-28 00:00:00"},
        {"DATEADD(hour, 10, '2026-03-05 20:00:00')", "2026-03-06 06:00:00"},
        {"DATEDIFF(day, '2026-03-05 23:59:00', '2026-03-06 00:01:00')", "1"},
        {"DATEDIFF(month, '2026-01-31', '2026-02-01')", "1"},
        {"ABS(-2.5)", "2.5"},
        {"ROUND(2.675, 2)", "2.68"},
        {"ROUND(-2.5, 0)", "-3.0"},
        {"ROUND(1234, -2)", "1200"},
        {"SPACE(2) + 'x'", "  x"},
        {"REPLICATE('ab', 3)", "ababab"},
        {"STR(123.456, 8, 2)", "  123.46"},
        {"STR(12)", "        12"},
        {"STR(123456, 3)", "***"},
        {"LEN(NEWID())", "36"},
        {"CAST(10.126 AS DECIMAL(10,2))", "10.13"},
        {"CAST('12' AS INT) + 1", "13"},
        {"CAST(7.9 AS INT)", "7"},
        {"CAST(1234.5 AS VARCHAR(10)) + 'x'", "1234.5x"},
        {"CAST('abcdef' AS VARCHAR(3))", "abc"},
        {"CONVERT(VARCHAR(10), '2026-03-05 14:07:09', 103)", "05/03/2026"},
        {"CAST('05/03/2026' AS DATETIME)", "2026-03-05 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(value(std::string("SELECT ") + c.expr), c.expected);
    }
    setClock(nullptr);
    // A text that is not a number, or a date that does not exist, makes the registered conversion
    // fail the step, which run turns into a runtime_error.
    EXPECT_THROW(run("SELECT CAST('x1' AS INT)"), std::runtime_error);
    EXPECT_THROW(run("SELECT CAST('31/02/2026' AS DATETIME)"), std::runtime_error);
}

TEST_F(DialectRun, TransactionBatchCommitsAndRollsBack) {
    // IDENTITY(1,1) must produce ids 1 and 2 for the committed rows. After the rollback, the
    // second batch's rows are gone and only those two remain. @@IDENTITY reports the last id
    // inserted.
    run("CREATE TABLE Control_Acceso (Id int IDENTITY(1,1) NOT NULL, Maquina varchar(50), Usuario "
        "varchar(50))");
    const std::string batch = std::string("BEGIN TRANSACTION ") + "\r\r" +
                              "INSERT INTO Control_Acceso (Maquina,Usuario) VALUES ('PC1','JUAN')" + "\r" +
                              "INSERT INTO Control_Acceso (Maquina,Usuario) VALUES ('PC2','ANA')" + "\r";
    run(batch);
    EXPECT_EQ(sqlite3_get_autocommit(db), 0); // the transaction is still open
    run("COMMIT TRANSACTION");
    EXPECT_EQ(value("SELECT @@IDENTITY"), "2");
    run(batch);
    run("ROLLBACK TRANSACTION");
    EXPECT_EQ(run("SELECT Id, Maquina, Usuario FROM Control_Acceso ORDER BY Id"),
              (Rows{{"1", "PC1", "JUAN"}, {"2", "PC2", "ANA"}}));
}

// SQLite refuses to add a NOT NULL column without a default, so the DEFAULT inside the named
// constraint has to survive translation. The existing row then reads 0 for C and NULL for D.
TEST_F(DialectRun, AddedColumnTakesItsDefault) {
    run("CREATE TABLE T (a int)");
    run("INSERT INTO T (a) VALUES (1)");
    run("ALTER TABLE dbo.T ADD C int Not Null  CONSTRAINT DF_T_C DEFAULT (0)");
    run("ALTER TABLE dbo.T ADD D varchar(20) Null ");
    EXPECT_EQ(run("SELECT a, C, D FROM T"), (Rows{{"1", "0", "NULL"}}));
}

// The T-SQL form "Delete table where" has no FROM and must be accepted, deleting only the row with
// ID 5.
TEST_F(DialectRun, LineDeletionWithoutFrom) {
    run("CREATE TABLE v_mv_cpteinsumos (ID int, x int)");
    run("INSERT INTO v_mv_cpteinsumos VALUES (5, 1) INSERT INTO v_mv_cpteinsumos VALUES (6, 2)");
    run("Delete v_mv_cpteinsumos where ID = 5");
    EXPECT_EQ(run("SELECT ID FROM v_mv_cpteinsumos"), (Rows{{"6"}}));
}

// The voucher viewer's discrepancy statement, with both dates, a branch filter and threshold 0.
TEST_F(DialectRun, DiscrepancyStatementListsDisagreeingVouchers) {
    // The column names mix cases and a non-ASCII Año, matching the statement below, which spells
    // them differently.
    run("CREATE TABLE VT_DETALLEIVAPROFORMA (FECHA datetime, año int, mes int, dia int, TC varchar(4), "
        "IdComprobante varchar(13), Nombre varchar(50), valorventa money, valorvtaciva money)");
    run("CREATE TABLE MV_ASIENTOS (FECHA datetime, TC varchar(4), SUCURSAL varchar(4), NUMERO varchar(8), "
        "LETRA varchar(1), cabNombre varchar(50), LIVA_ImpNetoGrav money, LIVA_EXENTO money, "
        "LIVA_ImpNetoNGrav money, LIVA_TOTAL money, LIVA_TIPO varchar(10), SECUENCIA int)");
    // Voucher 1 agrees; voucher 2 differs by 10 net / 12.1 with VAT; voucher 3 is only in the book;
    // voucher 4 is out of the date range.
    run("INSERT INTO VT_DETALLEIVAPROFORMA VALUES ('05/01/2026', 2026, 1, 5, 'FP', '000100000001A', 'Uno', "
        "100, 121)\r"
        "INSERT INTO VT_DETALLEIVAPROFORMA VALUES ('06/01/2026', 2026, 1, 6, 'FP', '000100000002A', 'Dos', "
        "60, 72.6)\r"
        "INSERT INTO VT_DETALLEIVAPROFORMA VALUES ('06/01/2026', 2026, 1, 6, 'FP', '000100000002A', 'Dos', "
        "50, 60.5)\r"
        "INSERT INTO VT_DETALLEIVAPROFORMA VALUES ('10/03/2026', 2026, 3, 10, 'FP', '000100000004A', "
        "'Cuatro', 5, 6)");
    // Voucher 2 is traced through the statement. The proforma gives 60 + 50 = 110 net, and the
    // book gives 90 + 10 + 0 = 100 net through the NULL-type, FP, SECUENCIA 1 branch, so Dif is
    // 10. Voucher 3 has book values only, so Dif is 0 - 20 = -20. Branch 0002 fails the SUBSTRING
    // filter.
    run("INSERT INTO MV_ASIENTOS VALUES ('05/01/2026', 'FP', '0001', '00000001', 'A', 'Uno', 100, 0, 0, 121, "
        "'Ventas', 1)\r"
        "INSERT INTO MV_ASIENTOS VALUES ('06/01/2026', 'FP', '0001', '00000002', 'A', 'Dos', 90, 10, 0, "
        "108.9, NULL, 1)\r"
        "INSERT INTO MV_ASIENTOS VALUES ('07/01/2026', 'NCFP', '0001', '00000003', 'A', 'Tres', 20, 0, 0, "
        "24.2, 'VENTAS', 2)\r"
        "INSERT INTO MV_ASIENTOS VALUES ('07/01/2026', 'FP', '0002', '00000009', 'A', 'Otra', 20, 0, 0, "
        "24.2, 'Ventas', 1)");
    const std::string crlf = "\r\n";
    // The date bounds are day-first literals compared as dates. The first four characters of the
    // voucher id select the branch.
    const std::string where = " WHERE  ( FECHA >=  '01/01/2026'  AND  FECHA <=  '31/01/2026' )  AND  "
                              "SUBSTRING(IDCOMPROBANTE,1,4) = '0001' ";
    // The statement keeps CRLF breaks, a bracketed [NUMERO] and mixed-case names, all of which the
    // translation must accept unchanged in meaning.
    const std::string sql =
        "select  FECHA, Dia, Mes, Año,tc, IdComprobante, Nombre as RazonSocial,   Venta, LIVA_Venta,  "
        "cast(Venta - LIVA_Venta as decimal(10,2))  Dif from ( " +
        crlf +
        " select  FECHA, Dia,Mes, Año, tc,IdComprobante,Nombre,  SUM(venta) as Venta, SUM(VtaConIVa) as "
        "VtaConIVA,  "
        "Sum(LIVA_Venta) as LIVA_Venta,  Sum(LIVA_VtaConIVA) as LIVA_VtaConIVA From (" +
        crlf +
        " select FECHA, año,mes,dia,tc,IdComprobante,  Nombre, SUM(valorventa) as venta, SUM(valorvtaciva) "
        "as "
        "VtaConIva ,0 as LIVA_Venta, 0 as LIVA_VtaConIVA from VT_DETALLEivaproforma  group by FECHA, "
        "tc,IdComprobante, Nombre,año,mes,dia " +
        crlf + " union" + crlf +
        " Select  FECHA, YEAR(fecha) AS Año ,MONTH(fecha) as Mes, DAY(fecha) as DIA, tc, (SUCURSAL + NUMERO "
        "+ "
        "LETRA) AS IdComprobante, cabNombre as nombre,0 as Venta, 0 as VtaConIva," +
        crlf +
        " SUM(LIVA_ImpNetoGrav) + SUM(LIVA_EXENTO ) + SUM(LIVA_ImpNetoNGrav ) as LIVA_Venta, SUM(LIVA_TOTAL "
        ")  as "
        "LIVA_VtaConIVA from MV_ASIENTOS where " +
        crlf +
        " ((MV_ASIENTOS.LIVA_TIPO IS NULL AND  ((MV_ASIENTOS.TC = 'FP' or MV_ASIENTOS.TC = 'NCFP' ) AND  "
        "MV_ASIENTOS.SECUENCIA = 1)) OR (MV_ASIENTOS.LIVA_TIPO = 'Ventas' OR MV_ASIENTOS.LIVA_TIPO = "
        "'VENTAS'))" +
        crlf +
        " GROUP BY FECHA, tc,SUCURSAL + [NUMERO]+ LETRA,cabNombre, YEAR(fecha) ,MONTH(fecha)  , day(fecha) "
        " " +
        crlf + " ) A  Group by  FECHA, tc,IdComprobante, Nombre, Dia,Mes, Año" + crlf + " ) B " + crlf +
        where + " AND abs(cast(VtaConIVA - LIVA_VtaConIVA as decimal(10,2)) ) > 0" +
        " Order by  tc, idcomprobante,  Año , Mes, Dia ";
    // Whole amounts are stored as integers in columns of numeric affinity, so they read without decimals.
    EXPECT_EQ(
        run(sql),
        (Rows{{"2026-01-06 00:00:00", "6", "1", "2026", "FP", "000100000002A", "Dos", "110", "100", "10"},
              {"2026-01-07 00:00:00", "7", "1", "2026", "NCFP", "000100000003A", "Tres", "0", "20", "-20"}}));
}

// The purchase-order export statement, its tables in a second database reached by a four-part name.
TEST_F(DialectRun, ExportStatementReadsTheBranchDatabase) {
    // The branch tables are made directly in the attached database, as the branch owns them.
    const std::string schema = ctx.attachDatabase("VADIREV");
    // The tables are created with plain SQLite through sqlite3_exec, bypassing translate. They are
    // qualified by the schema that the callback returned.
    const std::string setup =
        "CREATE TABLE " + schema +
        ".C_MV_CPTE (TC varchar(4), IDCOMPROBANTE varchar(13), CUENTA varchar(15), "
        "FECHA datetime);"
        "CREATE TABLE " +
        schema +
        ".C_MV_CPTEINSUMOS (TC varchar(4), IDCOMPROBANTE varchar(13), "
        "IDARTICULO varchar(20), IDUNIDAD varchar(5), CANTIDAD float);"
        "INSERT INTO " +
        schema +
        ".C_MV_CPTE VALUES ('OC', '000100000002X', '211010186', '2026-02-25 10:00:00'),"
        "('OC', '000100000001X', '211010186', '2026-02-24 00:00:00'),"
        "('OC', '000100000003X', '211010186', '2026-02-20 00:00:00'),"
        "('OC', '000100000004X', '999', '2026-02-25 00:00:00');"
        "INSERT INTO " +
        schema +
        ".C_MV_CPTEINSUMOS VALUES ('OC', '000100000002X', 'ART2', 'UN', 2.5),"
        "('OC', '000100000001X', 'ART1', 'KG', 1), ('OC', '000100000003X', 'ART3', 'UN', 3),"
        "('OC', '000100000004X', 'ART4', 'UN', 4);";
    // ASSERT, so the query below never runs against tables that failed to be created.
    ASSERT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Translating the four-part name calls attachDatabase("VADIREV") again, which returns
    // db_VADIREV without a second ATTACH. The filters drop account 999 and the February 20 order,
    // which leaves vouchers 1 and 2 in id order. The float CANTIDAD of 1 reads "1.0".
    const std::string real =
        "select a.fecha, a.tc, a.idcomprobante,  B.IDARTICULO, B.IDUNIDAD, B.CANTIDAD from [SUC1\\SQL2019]"
        ".[VADIREV].[dbo].[C_MV_CPTE] A INNER JOIN  [SUC1\\SQL2019].[VADIREV].[dbo].[C_MV_CPTEINSUMOS] B"
        " ON A.TC = B.TC AND A.IDCOMPROBANTE = B.IDCOMPROBANTE WHERE A.TC = 'OC' AND  A.CUENTA = '211010186'"
        " AND A.FECHA >= '24/02/2026' ORDER BY IDCOMPROBANTE";
    EXPECT_EQ(run(real), (Rows{{"2026-02-24 00:00:00", "OC", "000100000001X", "ART1", "KG", "1.0"},
                               {"2026-02-25 10:00:00", "OC", "000100000002X", "ART2", "UN", "2.5"}}));
}

} // namespace
