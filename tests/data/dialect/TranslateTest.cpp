// Text-level checks of the T-SQL to SQLite translation: one table of cases per rule.
#include "data/common/Error.h"
#include "data/dialect/TsqlToSqlite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ocnp::data;
using namespace ocnp::data::dialect;

namespace {

// One row of a table-driven check. It holds a label for failure traces, the T-SQL input, and the
// exact SQLite statements translate must return, in order. An empty list means the input must
// yield no statements at all.
struct Case {
    const char* name;
    std::string tsql;
    std::vector<std::string> sqlite;
};

// Fixture for the table tests. gtest builds a fresh instance for each TEST_F, so the context and
// the attached list start over for every test. Within one test, though, every case shares them.
class DialectTranslate : public ::testing::Test {
protected:
    // Three-part names that mention the current database lose the prefix outright. Any other
    // database name is handed to attachDatabase, and its answer is used as the schema name.
    DialectTranslate() {
        ctx.currentDatabase = "EMPRESA";
        // Records each requested database in call order and answers with att_ prefixed. For
        // example, OTRA becomes att_OTRA, which is the schema text the expected translations
        // contain.
        ctx.attachDatabase = [this](const std::string& db) {
            attached.push_back(db);
            return "att_" + db;
        };
    }
    // Runs each case through translate with the shared context and compares the whole statements
    // vector. A difference in statement count, order, spacing or letter case therefore fails.
    // SCOPED_TRACE tags a failure with the case name, and EXPECT_EQ lets the remaining cases still
    // run.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(translate(c.tsql, ctx).statements, c.sqlite);
        }
    }
    // Only currentDatabase and attachDatabase are set by the constructor; every other member keeps
    // whatever default TranslationContext gives it.
    TranslationContext ctx;
    // Filled only through the attach callback, so its contents show how often and in what order
    // translate asked for databases.
    std::vector<std::string> attached;
};

// Hints go away whether written as WITH(...) or as bare parentheses after a table or its alias,
// and the blank before them goes too. The same text as a call argument or inside a quoted string
// is left as it is.
TEST_F(DialectTranslate, TableHintsAreRemoved) {
    check({
        {"with(nolock)", "SELECT * FROM T with(nolock) WHERE a = 1", {"SELECT * FROM T WHERE a = 1"}},
        {"WITH (NOLOCK, INDEX(ix))", "SELECT * FROM T WITH (NOLOCK, INDEX(ix))", {"SELECT * FROM T"}},
        {"bare (nolock) after alias",
         "select * from T x (nolock) join U (NOLOCK) on x.a = U.a",
         {"select * from T x join U on x.a = U.a"}},
        {"call keeps its argument", "select f(nolock) from T", {"select f(nolock) from T"}},
        {"hint text inside a literal", "select 'with(nolock)' from T", {"select 'with(nolock)' from T"}},
    });
}

// TOP n is removed and LIMIT n is appended at the end of the same SELECT, after its ORDER BY.
// Within a subquery the LIMIT stays inside the parentheses. A union member with TOP is wrapped as
// SELECT * FROM (...) so its limit applies only to that member. The first case also shows runs of
// blanks collapsing to one and trailing blanks disappearing.
TEST_F(DialectTranslate, TopBecomesLimitAtTheEndOfItsSelect) {
    check({
        {"two blanks", "select  top 1 * from AUX_ERR  with(nolock) ", {"select * from AUX_ERR LIMIT 1"}},
        {"with order by",
         "SELECT TOP 3 a FROM T ORDER BY a DESC",
         {"SELECT a FROM T ORDER BY a DESC LIMIT 3"}},
        {"parenthesised count", "SELECT TOP (2) a FROM T", {"SELECT a FROM T LIMIT (2)"}},
        {"distinct", "SELECT DISTINCT TOP 5 a FROM T", {"SELECT DISTINCT a FROM T LIMIT 5"}},
        {"nested select",
         "SELECT a FROM T WHERE b = (SELECT TOP 1 b FROM U ORDER BY c) ORDER BY a",
         {"SELECT a FROM T WHERE b = (SELECT b FROM U ORDER BY c LIMIT 1) ORDER BY a"}},
        {"member of a union",
         "SELECT TOP 1 a FROM T UNION SELECT b FROM U",
         {"SELECT * FROM (SELECT a FROM T LIMIT 1) UNION SELECT b FROM U"}},
        {"word top in a literal", "SELECT 'TOP 1' FROM T", {"SELECT 'TOP 1' FROM T"}},
    });
}

// Bracketed names become double-quoted, with ]] inside brackets read as one ]. An owner such as
// dbo is dropped, and a server part is dropped from four-part names. In ORDER BY, a bare name
// matching a select-list column takes that column's qualifier, so c becomes a.c and d becomes B.d.
// e matches nothing and stays bare.
TEST_F(DialectTranslate, NamesLoseBracketsAndOwners) {
    check({
        {"brackets", "SELECT [Nro Cpte], [a]]b] FROM [dbo].[T]", {"SELECT \"Nro Cpte\", \"a]b\" FROM \"T\""}},
        {"owner in FROM",
         "select * from dbo.T A join dbo.U B on A.x = B.x",
         {"select * from T A join U B on A.x = B.x"}},
        {"owner on columns", "select dbo.T.a from dbo.T", {"select T.a from T"}},
        {"three parts, current database", "select * from EMPRESA.dbo.T", {"select * from T"}},
        {"three parts, other database",
         "select * from QD_ESTADISTICAS.dbo.TA_CONFIGURACION",
         {"select * from att_QD_ESTADISTICAS.TA_CONFIGURACION"}},
        {"db..table", "select * from OTRA..T", {"select * from att_OTRA.T"}},
        {"four parts",
         "select * from [SRV1].[VADIREV].[dbo].[C_MV_CPTE] A",
         {"select * from att_VADIREV.\"C_MV_CPTE\" A"}},
        {"comma join", "select * from dbo.T, dbo.U", {"select * from T, U"}},
        {"attached once per translation",
         "select * from OTRA.dbo.A join OTRA.dbo.B on A.x = B.x",
         {"select * from att_OTRA.A join att_OTRA.B on A.x = B.x"}},
        {"order by an output column",
         "select a.c, B.d from A a join B on a.k = B.k order by c, d desc, e",
         {"select a.c, B.d from A a join B on a.k = B.k order by a.c, B.d desc, e"}},
    });
    // Four requests rather than three distinct names. The callback runs once per translate call
    // that needs a database, so OTRA appears once for the db..table case and once for the join
    // case, even though that join names OTRA twice.
    EXPECT_EQ(attached, (std::vector<std::string>{"QD_ESTADISTICAS", "OTRA", "VADIREV", "OTRA"}));
}

// + becomes ocnp_add(left, right) using T-SQL precedence: * binds tighter and & looser, while +
// and - share one left-associative level. So a + b - c gives ocnp_add(a, b) - c, and a - b + c
// gives ocnp_add(a - b, c). Unary signs are emitted with a following blank and never become a
// call. The N prefix on string literals is dropped.
TEST_F(DialectTranslate, PlusBecomesACallWithTheRightPrecedence) {
    check({
        {"two texts", "SELECT a + b FROM T", {"SELECT ocnp_add(a, b) FROM T"}},
        {"times binds first", "SELECT a + b * c FROM T", {"SELECT ocnp_add(a, b * c) FROM T"}},
        {"left to right", "SELECT a - b + c FROM T", {"SELECT ocnp_add(a - b, c) FROM T"}},
        {"minus after plus", "SELECT a + b - c FROM T", {"SELECT ocnp_add(a, b) - c FROM T"}},
        {"chain",
         "SELECT (SUCURSAL + NUMERO + LETRA) AS Id FROM T",
         {"SELECT (ocnp_add(ocnp_add(SUCURSAL, NUMERO), LETRA)) AS Id FROM T"}},
        {"unary minus", "SELECT -a + b FROM T", {"SELECT ocnp_add(- a, b) FROM T"}},
        {"unary plus is not addition", "SELECT +a, a * +b FROM T", {"SELECT + a, a * + b FROM T"}},
        {"literals", "SELECT N'it''s' + 'x' FROM T", {"SELECT ocnp_add('it''s', 'x') FROM T"}},
        {"comparison sides",
         "SELECT 1 FROM T WHERE a + 1 = b + c",
         {"SELECT 1 FROM T WHERE ocnp_add(a, 1) = ocnp_add(b, c)"}},
        {"aggregates", "SELECT SUM(a) + SUM(b) as s FROM T", {"SELECT ocnp_add(SUM(a), SUM(b)) as s FROM T"}},
        {"inside a call", "SELECT f(a + b, c) FROM T", {"SELECT f(ocnp_add(a, b), c) FROM T"}},
        {"bitwise and binds later", "SELECT a & b + c FROM T", {"SELECT a & ocnp_add(b, c) FROM T"}},
        {"case expression",
         "SELECT CASE WHEN a = 1 THEN 'x' END + b FROM T",
         {"SELECT ocnp_add(CASE WHEN a = 1 THEN 'x' END, b) FROM T"}},
        {"plus in a literal", "SELECT 'a + b' FROM T", {"SELECT 'a + b' FROM T"}},
    });
}

// DELETE gets its FROM and INSERT gets its INTO. TRUNCATE TABLE becomes an unconditional DELETE
// FROM with the owner removed. As in every INSERT expectation, the column list is written directly
// after the table name, with no blank.
TEST_F(DialectTranslate, DeleteAndInsertGetTheirMissingWord) {
    check({
        {"delete without from",
         "Delete v_mv_cpteinsumos where ID = 5",
         {"Delete FROM v_mv_cpteinsumos where ID = 5"}},
        {"delete with from", "DELETE FROM T WHERE a = 1", {"DELETE FROM T WHERE a = 1"}},
        {"insert without into", "INSERT T (a) VALUES (1)", {"INSERT INTO T(a) VALUES (1)"}},
        {"truncate", "TRUNCATE TABLE dbo.T", {"DELETE FROM T"}},
    });
}

// A batch is cut on semicolons, on GO lines (any case), and where a new statement keyword starts
// at top level. SELECT after an INSERT column list, UNION, and subqueries do not cut, but SELECT
// after a VALUES list does. BEGIN/COMMIT/ROLLBACK TRANSACTION shrink to the bare word, with any
// transaction name dropped. SET NOCOUNT yields nothing. Block comments may nest, so text
// containing only comments, like empty text, gives an empty vector.
TEST_F(DialectTranslate, BatchesAreCutIntoStatements) {
    check({
        {"transaction batch",
         "BEGIN TRANSACTION \r\r INSERT INTO T (a) VALUES ('x')\r INSERT INTO U (b) VALUES (2)\r",
         {"BEGIN", "INSERT INTO T(a) VALUES ('x')", "INSERT INTO U(b) VALUES (2)"}},
        {"commit", "COMMIT TRANSACTION", {"COMMIT"}},
        {"rollback", "ROLLBACK TRANSACTION", {"ROLLBACK"}},
        {"begin tran with name", "BEGIN TRAN t1", {"BEGIN"}},
        {"semicolons", "DELETE T; DELETE U;", {"DELETE FROM T", "DELETE FROM U"}},
        {"GO lines and SET NOCOUNT",
         "SET NOCOUNT ON\nGO\nUPDATE T SET a = 1\ngo\nSET NOCOUNT OFF",
         {"UPDATE T SET a = 1"}},
        {"insert ... select stays one",
         "INSERT INTO T (a) SELECT b FROM U",
         {"INSERT INTO T(a) SELECT b FROM U"}},
        {"select after values starts another",
         "INSERT INTO T (a) VALUES (1) SELECT @@IDENTITY",
         {"INSERT INTO T(a) VALUES (1)", "SELECT ocnp_identity()"}},
        {"union stays one",
         "SELECT a FROM T UNION SELECT b FROM U",
         {"SELECT a FROM T UNION SELECT b FROM U"}},
        {"update ... set stays one",
         "UPDATE T SET a = 1 WHERE b IN (SELECT c FROM U)",
         {"UPDATE T SET a = 1 WHERE b IN (SELECT c FROM U)"}},
        {"keyword inside a literal does not cut",
         "INSERT INTO T (a) VALUES ('update x')",
         {"INSERT INTO T(a) VALUES ('update x')"}},
        {"only comments", "-- nada\n/* nada /* anidado */ */", {}},
        {"empty", "", {}},
        {"alter drop column", "ALTER TABLE T DROP COLUMN c", {"ALTER TABLE T DROP COLUMN c"}},
    });
}

// Under the fixture's default date order, a quoted d/m/yyyy text is rewritten as yyyy-mm-dd
// hh:mm:ss where it is compared, a BETWEEN bound, a VALUES item or a SET value. For example,
// '1/2/2026 9:05' becomes '2026-02-01 09:05:00', and an ISO date gains 00:00:00. The same text
// stays unchanged in LIKE, as a call argument, in the select list, or as a + operand. A compared
// text that is not a date loses trailing blanks and gets COLLATE NOCASE.
TEST_F(DialectTranslate, DateLiteralsBecomeIsoWhereTheyAreDates) {
    check({
        {"comparison",
         "SELECT 1 FROM T WHERE FECHA >=  '01/02/2026'",
         {"SELECT 1 FROM T WHERE FECHA >= '2026-02-01 00:00:00'"}},
        {"literal on the left",
         "SELECT 1 FROM T WHERE '1/2/2026 9:05' < FECHA",
         {"SELECT 1 FROM T WHERE '2026-02-01 09:05:00' < FECHA"}},
        {"between",
         "SELECT 1 FROM T WHERE F BETWEEN '01/02/2026' AND '28/02/2026 23:59:59'",
         {"SELECT 1 FROM T WHERE F BETWEEN '2026-02-01 00:00:00' AND '2026-02-28 23:59:59'"}},
        {"insert values",
         "INSERT INTO T (a, f) VALUES ('x', '31/12/2026 10:20:30')",
         {"INSERT INTO T(a, f) VALUES ('x', '2026-12-31 10:20:30')"}},
        {"update set", "UPDATE T SET F = '29/02/2024'", {"UPDATE T SET F = '2024-02-29 00:00:00'"}},
        {"iso date gets midnight",
         "SELECT 1 FROM T WHERE F = '2026-02-01'",
         {"SELECT 1 FROM T WHERE F = '2026-02-01 00:00:00'"}},
        {"like pattern stays",
         "SELECT 1 FROM T WHERE F LIKE '01/02/2026'",
         {"SELECT 1 FROM T WHERE F LIKE '01/02/2026'"}},
        {"call argument stays", "SELECT LEN('01/02/2026') FROM T", {"SELECT LEN('01/02/2026') FROM T"}},
        {"select list stays", "SELECT '01/02/2026' FROM T", {"SELECT '01/02/2026' FROM T"}},
        {"not a real date",
         "SELECT 1 FROM T WHERE F = '31/02/2026'",
         {"SELECT 1 FROM T WHERE F = '31/02/2026' COLLATE NOCASE"}},
        {"two-digit year stays",
         "UPDATE CONTROL_ACCESO SET EGRESO = '01/02/26 10:00' WHERE ID = 1",
         {"UPDATE CONTROL_ACCESO SET EGRESO = '01/02/26 10:00' COLLATE NOCASE WHERE ID = 1"}},
        {"operand of plus stays",
         "SELECT 1 FROM T WHERE a = '01/02/2026' + b",
         {"SELECT 1 FROM T WHERE a = ocnp_add('01/02/2026', b)"}},
        {"compared text loses trailing blanks",
         "SELECT 1 FROM T WHERE (U = 'JUAN ') AND (P LIKE '%x %')",
         {"SELECT 1 FROM T WHERE (U = 'JUAN' COLLATE NOCASE) AND (P LIKE '%x %')"}},
    });
}

// CAST and CONVERT become ocnp_ calls carrying the type's numbers. decimal(10,2) gives
// ocnp_decimal(x, 10, 2), and MONEY gives 19, 4. ocnp_text takes a length (30 for bare varchar, -1
// for max), the CONVERT style or 0, and 1 only for CHAR. Date-part words become quoted strings.
// SCOPE_IDENTITY and IDENT_CURRENT both become last_insert_rowid(), while @@IDENTITY gets its own
// function.
TEST_F(DialectTranslate, ConversionsAndFunctions) {
    check({
        {"cast decimal",
         "select cast(Venta - LIVA_Venta as decimal(10,2))  Dif from T",
         {"select ocnp_decimal(Venta - LIVA_Venta, 10, 2) Dif from T"}},
        {"cast money, int, float",
         "select CAST(a AS MONEY), CAST(b AS INT), CAST(c AS FLOAT) from T",
         {"select ocnp_decimal(a, 19, 4), ocnp_int(b), ocnp_float(c) from T"}},
        {"cast varchar",
         "select CAST(a AS VARCHAR(5)), CAST(b AS varchar), CAST(c AS CHAR(3)) from T",
         {"select ocnp_text(a, 5, 0, 0), ocnp_text(b, 30, 0, 0), ocnp_text(c, 3, 0, 1) from T"}},
        {"convert with style",
         "select CONVERT(VARCHAR(10), f, 103), CONVERT(varchar(max), g) from T",
         {"select ocnp_text(f, 10, 103, 0), ocnp_text(g, -1, 0, 0) from T"}},
        {"to datetime",
         "select CONVERT(datetime, '01/02/2026', 103), CAST('01/02/2026' AS DATETIME) from T",
         {"select ocnp_datetime('01/02/2026', 103, 0), ocnp_datetime('01/02/2026', 0, 0) from T"}},
        {"names SQLite cannot parse",
         "select LEFT(a, 2), RIGHT(a, 1), ISNULL(a, 0) from T",
         {"select ocnp_left(a, 2), ocnp_right(a, 1), ocnp_isnull(a, 0) from T"}},
        {"date parts as text",
         "select DATEADD(day, 1, f), DATEDIFF(dd, f, g), DATEPART(month, f) from T",
         {"select DATEADD('day', 1, f), DATEDIFF('dd', f, g), DATEPART('month', f) from T"}},
        {"identity",
         "SELECT @@IDENTITY, SCOPE_IDENTITY(), IDENT_CURRENT('T')",
         {"SELECT ocnp_identity(), last_insert_rowid(), last_insert_rowid()"}},
        {"current_timestamp", "select CURRENT_TIMESTAMP", {"select getdate()"}},
    });
}

// ALTER ... ADD gains COLUMN, loses NULL and CONSTRAINT names but keeps DEFAULT, and is split into
// one statement per column. varchar(max) loses its length. In CREATE TABLE, an IDENTITY column
// that a clustered key names becomes INTEGER PRIMARY KEY AUTOINCREMENT. The key constraint and ON
// [PRIMARY] are dropped.
TEST_F(DialectTranslate, TableDefinitions) {
    check({
        {"add with constraint name",
         "ALTER TABLE dbo.T ADD C int Not Null  CONSTRAINT DF_T_C DEFAULT (0)",
         {"ALTER TABLE T ADD COLUMN C int Not Null DEFAULT (0)"}},
        {"add nullable", "ALTER TABLE dbo.T ADD C int Null ", {"ALTER TABLE T ADD COLUMN C int"}},
        {"add two",
         "ALTER TABLE T ADD a int, b varchar(max) NULL",
         {"ALTER TABLE T ADD COLUMN a int", "ALTER TABLE T ADD COLUMN b varchar"}},
        {"create with identity",
         "CREATE TABLE dbo.T (Id int IDENTITY(1,1) NOT NULL, N nvarchar(20) NULL, "
         "CONSTRAINT PK_T PRIMARY KEY CLUSTERED (Id ASC)) ON [PRIMARY]",
         {"CREATE TABLE T(Id INTEGER PRIMARY KEY AUTOINCREMENT, N nvarchar(20))"}},
    });
}

// Each case combines several rules at once: hint removal, blank collapsing, a blank after every
// comma, COLLATE NOCASE on compared texts, and date rewriting inside a VALUES row whose empty
// strings stay untouched.
TEST_F(DialectTranslate, SystemStatementsTranslate) {
    // Statements as the system composes them.
    check({
        {"task lookup",
         "SELECT TA_TAREAS.USUARIO, TA_MENU.Proceso, TA_MENU.Clave , TA_MENU.Nombre  FROM TA_TAREAS  "
         "with(nolock) "
         "INNER JOIN TA_MENU ON TA_TAREAS.TAREA = TA_MENU.Clave  WHERE (TA_TAREAS.USUARIO = 'JUAN ') AND "
         "(TA_MENU.Proceso LIKE '%ocnp%')",
         {"SELECT TA_TAREAS.USUARIO, TA_MENU.Proceso, TA_MENU.Clave, TA_MENU.Nombre FROM TA_TAREAS INNER "
          "JOIN "
          "TA_MENU ON TA_TAREAS.TAREA = TA_MENU.Clave WHERE (TA_TAREAS.USUARIO = 'JUAN' COLLATE NOCASE) AND "
          "(TA_MENU.Proceso "
          "LIKE '%ocnp%')"}},
        {"configuration read",
         "SELECT VALOR, valoraux FROM ta_configuracion with(nolock)  WHERE CLAVE = 'THEME' AND GRUPO ='X'",
         {"SELECT VALOR, valoraux FROM ta_configuracion WHERE CLAVE = 'THEME' COLLATE NOCASE AND GRUPO = 'X' COLLATE NOCASE"}},
        {"audit insert",
         " INSERT INTO V_MV_CPTEACCIONES (TC,IdComprobante,IdComplemento,Tipo_accion,FECHAHORA) VALUES "
         "('','',0,'A','05/03/2026 14:07:09')",
         {"INSERT INTO V_MV_CPTEACCIONES(TC, IdComprobante, IdComplemento, Tipo_accion, FECHAHORA) VALUES "
          "('', '', "
          "0, 'A', '2026-03-05 14:07:09')"}},
        {"server clock", "select  getDate() as fecha", {"select getDate() as fecha"}},
        {"maximum",
         "SELECT MAX(idarticulo) AS MAYOR FROM V_MA_ARTICULOS WHERE substring(ltrim(idarticulo),1,1)<>'0'",
         {"SELECT MAX(idarticulo) AS MAYOR FROM V_MA_ARTICULOS WHERE substring(ltrim(idarticulo), 1, 1) <> "
          "'0' COLLATE NOCASE"}},
        {"minimum", "SELECT MIN(c) AS MENOR FROM T  with(nolock) ", {"SELECT MIN(c) AS MENOR FROM T"}},
    });
}

// Each input must throw rather than return. The inputs are unclosed quotes, brackets and comments,
// unbalanced parentheses, variables, BEGIN...END blocks, TOP PERCENT and TOP with no count. All
// must be reported the same way: a command error with exactly one record, native 102, SQLSTATE
// 42000, and a non-empty description.
TEST_F(DialectTranslate, UnreadableTextIsACommandError) {
    const std::vector<std::string> bad = {
        "select 'abc",   "select [abc",        "select \"abc",
        "select 1 /* x", "select (1",          "select 1)",
        "SELECT @x",     "BEGIN SELECT 1 END", "SELECT TOP 10 PERCENT a FROM T",
        "SELECT TOP",
    };
    for (const auto& sql : bad) {
        SCOPED_TRACE(sql);
        // ADD_FAILURE is reached only when translate returns normally. An exception of another
        // type is not caught here, so it leaves the test, and gtest reports the test as failed.
        try {
            translate(sql, ctx);
            ADD_FAILURE() << "no error";
        } catch (const DbException& e) {
            EXPECT_EQ(e.number(), err::kCommandError);
            ASSERT_EQ(e.records().size(), 1u);
            EXPECT_EQ(e.records()[0].nativeError, 102);
            EXPECT_EQ(e.records()[0].sqlState, "42000");
            EXPECT_FALSE(e.description().empty());
        }
    }
}

} // namespace

namespace {

// A session's strict date order (a SQL Server session's DATEFORMAT): compared day/month texts are read in
// that order, and one that is no date in it fails with 242 as SQL Server's conversion does. Values rows
// are not checked (the column may be text); ISO texts and two-digit years are dates in either order.
TEST(DialectDateOrder, StrictOrdersReadComparedTextsOrFailWith242) {
    // Row for the date-order table: the session order to apply, the input, and the single expected
    // statement. An empty expected text means the input must fail with 242.
    struct DateCase {
        const char* name;
        DateOrder order;
        std::string tsql;
        std::string sqlite; // empty: error 242
    } cases[] = {
        {"month first", DateOrder::MonthDayYear, "SELECT * FROM T WHERE F >= '12/02/2026'",
         "SELECT * FROM T WHERE F >= '2026-12-02 00:00:00'"},
        {"day first", DateOrder::DayMonthYear, "SELECT * FROM T WHERE F >= '12/02/2026'",
         "SELECT * FROM T WHERE F >= '2026-02-12 00:00:00'"},
        {"day above 12, month first", DateOrder::MonthDayYear, "SELECT * FROM T WHERE F >= '13/12/2026'", ""},
        {"no such day", DateOrder::DayMonthYear,
         "SELECT * FROM T WHERE F BETWEEN '01/02/2026' AND '31/02/2026'", ""},
        {"two-digit year", DateOrder::DayMonthYear, "UPDATE T SET E = '12/12/26 10:30' WHERE ID = 1",
         "UPDATE T SET E = '12/12/26 10:30' COLLATE NOCASE WHERE ID = 1"},
        {"ISO in either order", DateOrder::MonthDayYear, "SELECT * FROM T WHERE F >= '2026-12-13'",
         "SELECT * FROM T WHERE F >= '2026-12-13 00:00:00'"},
        {"values row not checked", DateOrder::MonthDayYear, "INSERT INTO T (E) VALUES ('13/12/2026')",
         "INSERT INTO T(E) VALUES ('13/12/2026')"},
        {"lenient keeps a non-date as text", DateOrder::Lenient, "SELECT * FROM T WHERE F >= '31/02/2026'",
         "SELECT * FROM T WHERE F >= '31/02/2026' COLLATE NOCASE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context per case, with only dateOrder set, so no case depends on the fixture's
        // database name or attach callback.
        TranslationContext ctx;
        ctx.dateOrder = c.order;
        // The error path checks only the first record, not the record count as the command-error
        // test does. For example, '13/12/2026' under MonthDayYear would need month 13, so
        // translate must raise 242 with SQLSTATE 22007.
        if (c.sqlite.empty()) {
            try {
                translate(c.tsql, ctx);
                ADD_FAILURE() << "no error";
            } catch (const DbException& e) {
                ASSERT_FALSE(e.records().empty());
                EXPECT_EQ(e.records()[0].nativeError, 242);
                EXPECT_EQ(e.records()[0].sqlState, "22007");
            }
        } else {
            // The success path expects exactly one statement, equal to the row's text.
            EXPECT_EQ(translate(c.tsql, ctx).statements, std::vector<std::string>{c.sqlite});
        }
    }
}

} // namespace
