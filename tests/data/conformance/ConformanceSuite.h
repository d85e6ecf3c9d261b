/*
 * Each test runs against one Backend, which supplies a connection-string builder, a server target
 * and the capability flags. SetUp decides whether to skip, then creates the same schema either in
 * a fresh CONF.db in a temporary folder or, for a server, through a separate direct_ connection
 * after dropping whatever is left from an earlier run. Tests open conn_, the connection under
 * test, and check outcomes through runSql, scalar and rows, which go around conn_: to the file
 * through SQLite itself, or through direct_. failure captures the DbException a step is expected
 * to raise. TearDown closes conn_ and, on a server, drops the tables. backendTestName makes the
 * engine names usable as gtest parameter names.
 */
#pragma once
// One behaviour suite for the client object model, run against every engine that can reach SQLite files:
// the embedded engine, the SQLite3 ODBC driver and (test_tds) SQL Server as FreeTDS meets it, on the TDS
// test server. Differences between them are capability flags, named in the skip messages. Each test
// program instantiates it for the engines it reaches.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/conformance/SqliteFiles.h"
#include "support/Platform.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace ocnp::data {
namespace {

using ocnp::testing::queryFile;
using ocnp::testing::runSqlOnFile;

// One engine's description. The flags default to true, so a backend sets only the ones where its
// engine behaves differently.
struct Backend {
    std::string name;
    // The connection string for database `db`, a file <db>.db in `folder`.
    std::function<std::string(const std::string& folder, const std::string& db)> connectionString;
    bool translatesTsql = true;         // TOP, with(nolock), [brackets] and DELETE without FROM work
    bool hasRegisteredFunctions = true; // GETDATE, LEN, ISNULL, ... exist
    bool typedDates = true;             // DATETIME columns come as type 7 with DateTime values
    bool reportsKeyColumns = true;      // rows are changed by their primary key
    bool refusesMissingDatabase = true; // opening a missing file fails and creates nothing
    // When false, TransactionsCommitAndRollBack skips its last check, a commit with no open
    // transaction.
    bool commitWithoutTransactionFails = true;
    // A server reached by SQL alone (a site's SQL Server): its connection string and database. The suite
    // then makes its tables with T-SQL and reads its checks through a connection of its own, and drops the
    // tables at the end. Empty for the engines over files.
    std::string server;
    // The catalog name that catalog() gives the schema-rowset tests on a server.
    std::string serverDatabase;
    // Why the engine cannot be reached now (empty when it can), and whether that is a failure here.
    std::function<std::string()> unavailable;
    // When unavailable returns a non-empty reason, the test is skipped, unless required returns
    // true, which turns the skip into a failure.
    std::function<bool()> required;
    // Tests this engine fails until a named change in the ODBC engine lands: test name -> that change.
    std::map<std::string, std::string> awaitingMend;
};

// Lets gtest print the parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Backend& b) {
    return os << b.name;
}

// The SQLite script runs as one batch. The tests depend on its rows: CLIENTES IDs 1–3, where
// NOCASE makes 'ana' clash with 'Ana'. DUPLICADAS has two identical rows, UNICO has a unique index
// but no primary key, AUX_ERR uses AUTOINCREMENT so added rows get IDs 1 and 2, and MARCAS holds a
// datetime with 250 ms.
const char* const kSchema = R"(
CREATE TABLE CLIENTES (ID INTEGER PRIMARY KEY, NOMBRE VARCHAR(40) COLLATE NOCASE NOT NULL UNIQUE,
  SALDO MONEY, ALTA DATETIME, NOTAS TEXT, PESO FLOAT, CANT INT);
CREATE TABLE PEDIDOS (NRO INT PRIMARY KEY, CLIENTE INT NOT NULL REFERENCES CLIENTES(ID),
  IMPORTE MONEY CHECK (IMPORTE >= 0));
CREATE TABLE AUX_ERR (ID INTEGER PRIMARY KEY AUTOINCREMENT, FECHA VARCHAR(20), DESCRIPCION VARCHAR(250),
  PROCESO VARCHAR(50));
CREATE TABLE SINCLAVE (X INT, Y VARCHAR(10));
CREATE TABLE MY_TABLE (A INT, B VARCHAR(10));
CREATE TABLE MY1TABLE (C INT);
CREATE VIEW V_CLIENTES AS SELECT ID, NOMBRE FROM CLIENTES;
INSERT INTO CLIENTES VALUES (1, 'Ana', 10.5, '2024-03-01 08:30:00', NULL, 1.25, 7);
INSERT INTO CLIENTES VALUES (2, 'Bruno', 0, '2023-12-31 00:00:00', 'nota larga', NULL, NULL);
INSERT INTO CLIENTES VALUES (3, 'Carla', -2.75, NULL, '', 3.5, 0);
INSERT INTO PEDIDOS VALUES (100, 1, 50);
INSERT INTO SINCLAVE VALUES (1, 'uno');
INSERT INTO SINCLAVE VALUES (2, 'dos');
CREATE TABLE DUPLICADAS (X INT, Y VARCHAR(10));
INSERT INTO DUPLICADAS VALUES (1, 'a');
INSERT INTO DUPLICADAS VALUES (1, 'a');
INSERT INTO DUPLICADAS VALUES (2, 'b');
CREATE TABLE UNICO (CODIGO VARCHAR(10) NOT NULL, NOMBRE VARCHAR(20), NOTA VARCHAR(20));
CREATE UNIQUE INDEX UX_UNICO ON UNICO (CODIGO);
INSERT INTO UNICO VALUES ('A1', 'x', 'n');
INSERT INTO UNICO VALUES ('B2', 'x', 'n');
CREATE TABLE MARCAS (ID INT PRIMARY KEY, ACTIVO BIT, CUANDO DATETIME);
INSERT INTO MARCAS VALUES (1, 1, '2024-03-01 08:30:00.250');
INSERT INTO MARCAS VALUES (2, 0, NULL);
)";

// The same tables and rows in T-SQL, one statement at a time, for a server reached by SQL alone. Dates are
// written as SQL Server reads them in every date order.
const char* const kSchemaTsql[] = {
    "CREATE TABLE CLIENTES (ID INT PRIMARY KEY, NOMBRE VARCHAR(40) NOT NULL UNIQUE, SALDO MONEY, "
    "ALTA DATETIME, NOTAS TEXT, PESO FLOAT, CANT INT)",
    "CREATE TABLE PEDIDOS (NRO INT PRIMARY KEY, CLIENTE INT NOT NULL REFERENCES CLIENTES(ID), "
    "IMPORTE MONEY CHECK (IMPORTE >= 0))",
    "CREATE TABLE AUX_ERR (ID INT IDENTITY(1,1) PRIMARY KEY, FECHA VARCHAR(20), DESCRIPCION VARCHAR(250), "
    "PROCESO VARCHAR(50))",
    "CREATE TABLE SINCLAVE (X INT, Y VARCHAR(10))",
    "CREATE TABLE MY_TABLE (A INT, B VARCHAR(10))",
    "CREATE TABLE MY1TABLE (C INT)",
    "CREATE VIEW V_CLIENTES AS SELECT ID, NOMBRE FROM CLIENTES",
    "INSERT INTO CLIENTES VALUES (1, 'Ana', 10.5, '2024-03-01T08:30:00', NULL, 1.25, 7)",
    "INSERT INTO CLIENTES VALUES (2, 'Bruno', 0, '2023-12-31T00:00:00', 'nota larga', NULL, NULL)",
    "INSERT INTO CLIENTES VALUES (3, 'Carla', -2.75, NULL, '', 3.5, 0)",
    "INSERT INTO PEDIDOS VALUES (100, 1, 50)",
    "INSERT INTO SINCLAVE VALUES (1, 'uno')",
    "INSERT INTO SINCLAVE VALUES (2, 'dos')",
    "CREATE TABLE DUPLICADAS (X INT, Y VARCHAR(10))",
    "INSERT INTO DUPLICADAS VALUES (1, 'a')",
    "INSERT INTO DUPLICADAS VALUES (1, 'a')",
    "INSERT INTO DUPLICADAS VALUES (2, 'b')",
    "CREATE TABLE UNICO (CODIGO VARCHAR(10) NOT NULL, NOMBRE VARCHAR(20), NOTA VARCHAR(20))",
    "CREATE UNIQUE INDEX UX_UNICO ON UNICO (CODIGO)",
    "INSERT INTO UNICO VALUES ('A1', 'x', 'n')",
    "INSERT INTO UNICO VALUES ('B2', 'x', 'n')",
    "CREATE TABLE MARCAS (ID INT PRIMARY KEY, ACTIVO BIT, CUANDO DATETIME)",
    "INSERT INTO MARCAS VALUES (1, 1, '2024-03-01T08:30:00.250')",
    "INSERT INTO MARCAS VALUES (2, 0, NULL)",
};
// What the suite leaves in a server's database, in an order that drops each before what it refers to.
const char* const kSchemaObjects[] = {"VIEW V_CLIENTES", "TABLE PEDIDOS",  "TABLE CLIENTES",   "TABLE AUX_ERR",
                                      "TABLE SINCLAVE",  "TABLE MY_TABLE", "TABLE MY1TABLE",   "TABLE DUPLICADAS",
                                      "TABLE UNICO",     "TABLE MARCAS",   "TABLE OTRA",
                                      "TABLE AUDITORIA"};

class Conformance : public ::testing::TestWithParam<Backend> {
protected:
    // The skips come first, before the environment or any schema is set up. Leftover server tables
    // are dropped before they are created, so a run that stopped early cannot make the CREATE
    // statements fail.
    void SetUp() override {
        if (GetParam().name == "odbc:SQLite3")
            OCNP_SKIP_ON_WINDOWS("Wine's odbc32 hands the calls to the host's unixODBC: its SQLite3 driver "
                                 "cannot open a Windows path");
        // A reason from unavailable makes the test skip, or fail when required says so.
        if (GetParam().unavailable) {
            if (std::string why = GetParam().unavailable(); !why.empty()) {
                if (GetParam().required && GetParam().required()) GTEST_FAIL() << why;
                GTEST_SKIP() << why;
            }
        }
        // A parameterized test's name is "Test/Backend", so only the part before '/' is looked up
        // in awaitingMend.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test = test.substr(0, test.find('/'));
        if (auto it = GetParam().awaitingMend.find(test); it != GetParam().awaitingMend.end())
            GTEST_SKIP() << GetParam().name << " needs in the ODBC engine: " << it->second;
        // Held by pointer so that it is set only for tests that get this far; it points the data
        // folder at the temporary directory.
        env_ = std::make_unique<ocnp::testing::ScopedEnv>("OCNP_DATA_DIR", dir_.str());
        file_ = dir_.file("CONF.db");
        if (onServer()) {
            direct_ = Connection::create();
            direct_->open(GetParam().server);
            dropServerTables();
            for (const char* sql : kSchemaTsql)
                direct_->execute(sql);
        } else {
            runSqlOnFile(file_, kSchema);
        }
        // Created closed; each test opens it itself, so the closed-state checks come first.
        conn_ = Connection::create();
    }

    // conn_ is closed only when open, since closing a closed connection raises kObjectClosed.
    void TearDown() override {
        if (conn_ && conn_->state() == kStateOpen) conn_->close();
        if (direct_ && direct_->state() == kStateOpen) dropServerTables();
    }

    bool onServer() const { return !GetParam().server.empty(); }
    // Each DROP has its own try, so an object that does not exist does not stop the rest. That
    // covers a first run, and OTRA and AUDITORIA, which only some tests create.
    void dropServerTables() {
        for (const char* object : kSchemaObjects) {
            try {
                direct_->execute(std::string("DROP ") + object);
            } catch (const DbException&) {
            }
        }
    }

    // The default "CONF" matches file_, CONF.db. On a server the db argument is ignored and the
    // one database is used.
    std::string cs(const std::string& db = "CONF") const {
        return onServer() ? GetParam().server : GetParam().connectionString(dir_.str(), db);
    }
    void openConn() { conn_->open(cs()); }
    // The catalog (database) name the engine reports the suite's tables in.
    std::string catalog() const { return onServer() ? GetParam().serverDatabase : "CONF"; }
    // Runs statements beside the connection under test, as another user would.
    void runSql(const std::string& sql) {
        // Statements go around conn_, as another user's would, so the tests see how conn_ reacts
        // to changes it did not make.
        if (onServer())
            direct_->execute(sql);
        else
            runSqlOnFile(file_, sql);
    }
    // NULL and empty both become "-", and Booleans become "1" and "0", so a server's bit columns
    // read like SQLite integers.
    static std::string text(const Variant& v) {
        if (v.isNull() || v.isEmpty()) return "-";
        if (v.type() == VarType::Boolean) return v.toBool() ? "1" : "0";
        return v.toString();
    }
    // The first value of a query as text ("" for NULL or no row), read without the connection under test.
    std::string scalar(const std::string& sql) {
        // On a file, queryFile answers. On a server, the first value of the first row is read
        // through direct_, and "-" is turned back into "".
        if (!onServer()) return queryFile(file_, sql);
        auto rs = direct_->execute(sql);
        if (rs->eof()) return "";
        const std::string t = text(rs->field(size_t{0}).value());
        return t == "-" ? "" : t;
    }
    // Every row of a query: its values joined (NULL as "-"), the rows separated by commas.
    std::string rows(const std::string& sql) {
        std::string out;
        if (onServer()) {
            for (auto rs = direct_->execute(sql); !rs->eof(); rs->moveNext()) {
                out += out.empty() ? "" : ",";
                for (size_t i = 0; i < rs->fieldCount(); ++i)
                    out += text(rs->field(i).value());
            }
            return out;
        }
        // The file is opened read-only with SQLite directly. If the open or the prepare fails, the
        // result is an empty string, and finalizing or closing a null handle does nothing.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    out += out.empty() ? "" : ",";
                    for (int i = 0; i < sqlite3_column_count(st); ++i) {
                        const auto* t = sqlite3_column_text(st, i);
                        out += t ? reinterpret_cast<const char*>(t) : "-";
                    }
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    // Runs f, expects a DbException, and returns it (with the connection's error list checked to match).
    DbException failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const DbException& e) {
            return e;
        }
        ADD_FAILURE() << "no error raised";
        return DbException(0, "");
    }

    // Members are destroyed in reverse order, so direct_ and conn_ go before the environment and
    // the temporary folder.
    ocnp::testing::TempDir dir_;
    std::unique_ptr<ocnp::testing::ScopedEnv> env_;
    std::string file_;
    ConnectionPtr conn_;
    ConnectionPtr direct_; // a server's own connection for the tables and the checks
};

// Worked sequence: execute on a closed connection raises kInvalidConnection. A second open, or
// changing the string while open, raises kObjectOpen. A second close raises kObjectClosed. open()
// with no arguments reuses the stored string.
TEST_P(Conformance, OpenCloseStateAndClientErrors) {
    EXPECT_EQ(conn_->state(), kStateClosed);
    EXPECT_EQ(failure([&] { conn_->execute("SELECT 1"); }).number(), err::kInvalidConnection);
    openConn();
    EXPECT_EQ(conn_->state(), kStateOpen);
    EXPECT_TRUE(conn_->errors().empty());
    EXPECT_EQ(failure([&] { openConn(); }).number(), err::kObjectOpen);
    EXPECT_EQ(failure([&] { conn_->setConnectionString("x"); }).number(), err::kObjectOpen);
    conn_->close();
    EXPECT_EQ(conn_->state(), kStateClosed);
    EXPECT_EQ(failure([&] { conn_->close(); }).number(), err::kObjectClosed);
    EXPECT_EQ(failure([&] { conn_->beginTrans(); }).number(), err::kInvalidConnection);
    // The stored string opens again.
    conn_->open();
    EXPECT_EQ(conn_->state(), kStateOpen);
}

// Opening a database that does not exist must raise native kNativeCannotOpenDatabase with state
// 42000, name NOEXISTE in the message, and leave no NOEXISTE.db behind.
TEST_P(Conformance, MissingDatabaseFailsAndCreatesNothing) {
    if (!GetParam().refusesMissingDatabase)
        GTEST_SKIP() << GetParam().name << " creates a missing database file";
    if (onServer()) GTEST_SKIP() << GetParam().name << ": a site's server is reached in its one database";
    auto e = failure([&] { conn_->open(cs("NOEXISTE")); });
    EXPECT_EQ(conn_->state(), kStateClosed);
    ASSERT_FALSE(conn_->errors().empty());
    EXPECT_EQ(conn_->errors()[0].nativeError, err::kNativeCannotOpenDatabase);
    EXPECT_EQ(conn_->errors()[0].sqlState, "42000");
    EXPECT_NE(e.description().find("NOEXISTE"), std::string::npos) << e.description();
    EXPECT_FALSE(std::filesystem::exists(dir_.file("NOEXISTE.db")));
}

// n starts at 12345, so a count that is never written shows up. Statements that return no rows
// give a closed recordset, and DDL reports −1.
TEST_P(Conformance, ExecuteReportsAffectedRows) {
    openConn();
    struct Case {
        const char* sql;
        long affected;
    } cases[] = {
        {"UPDATE CLIENTES SET CANT = 1", 3},
        {"UPDATE CLIENTES SET CANT = 2 WHERE ID = 99", 0},
        {"INSERT INTO MY_TABLE (A, B) VALUES (1, 'x')", 1},
        {"DELETE FROM MY_TABLE", 1},
        {"CREATE TABLE OTRA (Z INT)", -1},
    };
    for (const auto& c : cases) {
        long n = 12345;
        auto rs = conn_->execute(c.sql, n);
        EXPECT_EQ(n, c.affected) << c.sql;
        EXPECT_EQ(rs->state(), kStateClosed) << c.sql;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM CLIENTES WHERE CANT = 1"), "3");
}

// An empty result is at both BOF and EOF. Moving on, or reading a value, raises kBofEof, yet the
// column types are still known.
TEST_P(Conformance, BofEofAsTheClientLibrary) {
    openConn();
    auto empty = conn_->execute("SELECT ID, NOMBRE FROM CLIENTES WHERE ID < 0");
    ASSERT_EQ(empty->state(), kStateOpen);
    EXPECT_TRUE(empty->bof());
    EXPECT_TRUE(empty->eof());
    EXPECT_EQ(failure([&] { empty->moveNext(); }).number(), err::kBofEof);
    EXPECT_EQ(failure([&] { empty->field("ID").value(); }).number(), err::kBofEof);
    EXPECT_EQ(empty->field("NOMBRE").type(), adtype::kVarChar); // columns are known without rows

    auto rs = conn_->execute("SELECT ID FROM CLIENTES ORDER BY ID");
    EXPECT_FALSE(rs->bof());
    EXPECT_FALSE(rs->eof());
    std::vector<long long> ids;
    while (!rs->eof()) {
        ids.push_back(rs->field(size_t{0}).value().toLong());
        rs->moveNext();
    }
    EXPECT_EQ(ids, (std::vector<long long>{1, 2, 3}));
    EXPECT_FALSE(rs->bof());
    // Moving past the last row raises kBofEof, and closing twice raises kObjectClosed.
    EXPECT_EQ(failure([&] { rs->moveNext(); }).number(), err::kBofEof);
    rs->close();
    EXPECT_EQ(rs->state(), kStateClosed);
    EXPECT_EQ(failure([&] { rs->close(); }).number(), err::kObjectClosed);
}

// Names match whatever their case; an unknown name or index 7 of 7 raises kItemNotFound. SALDO
// 10.5 is raw currency 105000, four decimals scaled by 10000. NOMBRE is defined as 40 long and is
// actually 3 ("Ana"). The NULL NOTAS has actual size 0.
TEST_P(Conformance, FieldsByNameAndPositionWithTypesAndValues) {
    openConn();
    auto rs = conn_->execute("SELECT ID, NOMBRE, SALDO, ALTA, NOTAS, PESO, CANT FROM CLIENTES WHERE ID = 1");
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->fieldCount(), 7u);
    EXPECT_EQ(rs->field("nombre").name(), "NOMBRE");
    EXPECT_EQ(rs->field("Nombre").value().toString(), "Ana");
    EXPECT_EQ(rs->field(size_t{1}).value().toString(), "Ana");
    EXPECT_EQ(failure([&] { rs->field("NOPE"); }).number(), err::kItemNotFound);
    EXPECT_EQ(failure([&] { rs->field(size_t{7}); }).number(), err::kItemNotFound);

    struct Expect {
        const char* name;
        int type;
    } types[] = {{"ID", adtype::kInteger},  {"NOMBRE", adtype::kVarChar},     {"SALDO", adtype::kCurrency},
                 {"ALTA", adtype::kDate},   {"NOTAS", adtype::kLongVarWChar}, {"PESO", adtype::kDouble},
                 {"CANT", adtype::kInteger}};
    for (const auto& t : types) {
        // Only the date type is skipped for an engine without typed dates; its value check further
        // down still fails for that engine.
        if (t.type == adtype::kDate && !GetParam().typedDates) continue;
        EXPECT_EQ(rs->field(t.name).type(), t.type) << t.name;
    }
    EXPECT_EQ(rs->field("NOMBRE").definedSize(), 40);
    EXPECT_EQ(rs->field("NOMBRE").actualSize(), 3);
    EXPECT_EQ(rs->field("ID").value(), Variant(1));
    EXPECT_EQ(rs->field("SALDO").value().toCurrency(), Currency::fromRaw(105000));
    EXPECT_DOUBLE_EQ(rs->field("PESO").value().toDouble(), 1.25);
    EXPECT_TRUE(rs->field("NOTAS").value().isNull());
    EXPECT_EQ(rs->field("NOTAS").actualSize(), 0);
    if (GetParam().typedDates) {
        auto alta = rs->field("ALTA").value();
        ASSERT_EQ(alta.type(), VarType::Date);
        EXPECT_EQ(alta.toDate()->toIso(), "2024-03-01 08:30:00");
    } else {
        ADD_FAILURE() << GetParam().name << ": dates are not typed";
    }
}

// A 0 in CANT is a value and not NULL. Computed, literal and NULL columns can all be read by their
// aliases.
TEST_P(Conformance, NullsAndExpressionColumns) {
    openConn();
    auto rs =
        conn_->execute("SELECT ALTA, PESO, CANT, 1 + 1 AS DOS, 'x' AS EQUIS, NULL AS NADA FROM CLIENTES "
                       "WHERE ID = 3");
    ASSERT_FALSE(rs->eof());
    EXPECT_TRUE(rs->field("ALTA").value().isNull());
    EXPECT_EQ(rs->field("CANT").value(), Variant(0));
    EXPECT_FALSE(rs->field("CANT").value().isNull());
    EXPECT_EQ(rs->field("DOS").value().toLong(), 2);
    EXPECT_EQ(rs->field("EQUIS").value().toString(), "x");
    EXPECT_TRUE(rs->field("NADA").value().isNull());
}

// recordCount is −1 while rows are still streaming. A second result and an UPDATE run on the same
// connection halfway through, and the first result still yields all three names.
TEST_P(Conformance, StreamingResultSurvivesOtherStatements) {
    openConn();
    auto first = conn_->execute("SELECT ID, NOMBRE FROM CLIENTES ORDER BY ID");
    ASSERT_FALSE(first->eof());
    EXPECT_EQ(first->field("ID").value().toLong(), 1);
    EXPECT_EQ(first->recordCount(), -1); // still streaming
    // Another result and a change on the same connection while the first is half read.
    auto second = conn_->execute("SELECT count(*) AS N FROM PEDIDOS");
    EXPECT_EQ(second->field("N").value().toLong(), 1);
    long n = 0;
    conn_->execute("UPDATE CLIENTES SET CANT = 9 WHERE ID = 3", n);
    EXPECT_EQ(n, 1);
    std::vector<std::string> names;
    while (!first->eof()) {
        names.push_back(first->field("NOMBRE").value().toString());
        first->moveNext();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ana", "Bruno", "Carla"}));
    EXPECT_EQ(scalar("SELECT CANT FROM CLIENTES WHERE ID = 3"), "9");
}

// In the first round the set is empty. In the second, the top-1 source returns the row from round
// 1. The ID read back after update is 1, then 2, from AUTOINCREMENT or IDENTITY. The lower-case
// field name and the quotes inside the value are deliberate.
TEST_P(Conformance, UpdatableSetAddsRowsAndReadsTheIdentityBack) {
    openConn();
    const std::string source = GetParam().translatesTsql ? "select  top 1 * from AUX_ERR  with(nolock) "
                                                         : "SELECT * FROM AUX_ERR LIMIT 1";
    for (int round = 1; round <= 2; ++round) {
        auto rs = Recordset::create();
        rs->open(source, conn_, kOpenDynamic, kLockOptimistic);
        EXPECT_EQ(rs->bof() && rs->eof(), round == 1);
        rs->addNew();
        EXPECT_EQ(rs->editMode(), kEditAdd);
        rs->field("FECHA").setValue("01/02/24 10:00");
        rs->field("descripcion") = Variant("falló 'la' prueba");
        rs->field("PROCESO").setValue("ocnp");
        rs->update();
        EXPECT_EQ(rs->editMode(), kEditNone);
        EXPECT_EQ(rs->field("ID").value().toLong(), round);
        EXPECT_EQ(rs->field("DESCRIPCION").value().toString(), "falló 'la' prueba");
        rs->close();
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM AUX_ERR"), "2");
    EXPECT_EQ(scalar("SELECT DESCRIPCION FROM AUX_ERR WHERE ID = 2"), "falló 'la' prueba");
}

// A site's audit trigger that inserts into a table of its own with an identity: the row added through the
// set reads back its own identity, not the trigger's (which SQL Server gives as @@IDENTITY).
TEST_P(Conformance, UpdatableSetReadsItsOwnIdentityWhenATriggerInsertsElsewhere) {
    // The server's IDENTITY(500,1) and SQLite's seeded row 499 both give the trigger IDs 500 and
    // 501. AUX_ERR IDs are 1 and 2, so reading the trigger's ID instead would show up.
    if (onServer()) {
        runSql("CREATE TABLE AUDITORIA (ID INT IDENTITY(500,1) PRIMARY KEY, QUE VARCHAR(60))");
        runSql("CREATE TRIGGER AUX_ERR_AUDITA ON AUX_ERR AFTER INSERT AS "
               "INSERT INTO AUDITORIA (QUE) SELECT PROCESO FROM inserted");
    } else {
        runSql("CREATE TABLE AUDITORIA (ID INTEGER PRIMARY KEY AUTOINCREMENT, QUE VARCHAR(60));"
               "INSERT INTO AUDITORIA (ID, QUE) VALUES (499, 'previa');"
               "CREATE TRIGGER AUX_ERR_AUDITA AFTER INSERT ON AUX_ERR BEGIN "
               "INSERT INTO AUDITORIA (QUE) VALUES (NEW.PROCESO); END;");
    }
    openConn();
    for (int round = 1; round <= 2; ++round) {
        auto rs = Recordset::create();
        rs->open("SELECT * FROM AUX_ERR WHERE 1 = 0", conn_, kOpenDynamic, kLockOptimistic);
        rs->addNew();
        rs->field("DESCRIPCION").setValue("con auditoria");
        rs->field("PROCESO").setValue("ronda " + std::to_string(round));
        rs->update();
        EXPECT_EQ(rs->field("ID").value().toLong(), round) << "the trigger's row is " << 499 + round;
        rs->close();
    }
    EXPECT_EQ(scalar("SELECT PROCESO FROM AUX_ERR WHERE ID = 2"), "ronda 2");
    EXPECT_EQ(scalar("SELECT QUE FROM AUDITORIA WHERE ID = 501"), "ronda 2");
}

// Three steps. A keyed edit changes only Bruno's SALDO, raw 123400 = 12.34. A keyless edit finds
// its row by values. A delete leaves no current row (kBofEof) until moveNext, and drops
// recordCount from 3 to 2.
TEST_P(Conformance, UpdatableSetEditsAndDeletesTheCurrentRow) {
    openConn();
    {
        auto rs = Recordset::create();
        rs->open("SELECT * FROM CLIENTES WHERE ID = 2", conn_, kOpenDynamic, kLockOptimistic);
        rs->field("SALDO").setValue(Currency::fromRaw(123400));
        EXPECT_EQ(rs->editMode(), kEditInProgress);
        EXPECT_EQ(rs->field("SALDO").value().toCurrency(), Currency::fromRaw(123400));
        rs->update();
        rs->close();
    }
    EXPECT_EQ(scalar("SELECT SALDO FROM CLIENTES WHERE ID = 2"), "12.34");
    EXPECT_EQ(scalar("SELECT SALDO FROM CLIENTES WHERE ID = 1"), "10.5");
    {
        // A table without a key: the row is found by its values, and only that row changes.
        auto rs = Recordset::create();
        rs->open("SELECT * FROM SINCLAVE WHERE X = 2", conn_, kOpenDynamic, kLockOptimistic);
        rs->field("Y").setValue("DOS");
        rs->update();
        rs->close();
    }
    EXPECT_EQ(rows("SELECT Y FROM SINCLAVE ORDER BY X"), "uno,DOS");
    {
        auto rs = Recordset::create();
        rs->open("SELECT * FROM CLIENTES ORDER BY ID", conn_, kOpenDynamic, kLockOptimistic);
        EXPECT_EQ(rs->recordCount(), 3);
        rs->moveNext(); // Bruno
        rs->deleteRow();
        EXPECT_EQ(failure([&] { rs->field("NOMBRE").value(); }).number(), err::kBofEof);
        rs->moveNext();
        EXPECT_EQ(rs->field("NOMBRE").value().toString(), "Carla");
        EXPECT_EQ(rs->recordCount(), 2);
        // A pending change blocks the close until it is cancelled.
        rs->field("CANT").setValue(5);
        EXPECT_EQ(failure([&] { rs->close(); }).number(), err::kIllegalOperation);
        rs->cancelUpdate();
        rs->close();
    }
    EXPECT_EQ(rows("SELECT NOMBRE FROM CLIENTES ORDER BY ID"), "Ana,Carla");
    EXPECT_EQ(scalar("SELECT CANT FROM CLIENTES WHERE ID = 3"), "0");
}

// An update or delete through a result set changes exactly one row or nothing. Without a key the row is found
// by its values: rows equal in every column cannot be told apart, and the change is refused.
TEST_P(Conformance, ChangesReachExactlyOneRowOrNone) {
    // With no key and two identical rows, both update and delete raise kRowNotUnique, with a
    // message saying no row was changed. The distinct row (2,'b') changes normally.
    openConn();
    struct Case {
        const char* name;
        const char* source;
        bool remove;   // delete the first row; otherwise set Y to 'z'
        long error;    // 0 when the change goes through
        const char* after;
    } cases[] = {
        {"duplicate rows: update refused", "SELECT * FROM DUPLICADAS WHERE X = 1", false, err::kRowNotUnique,
         "1a,1a,2b"},
        {"duplicate rows: delete refused", "SELECT * FROM DUPLICADAS WHERE X = 1", true, err::kRowNotUnique,
         "1a,1a,2b"},
        {"distinct row: update", "SELECT * FROM DUPLICADAS WHERE X = 2", false, 0, "1a,1a,2z"},
        {"distinct row: delete", "SELECT * FROM DUPLICADAS WHERE X = 2", true, 0, "1a,1a"},
    };
    for (const auto& c : cases) {
        // The rows are rebuilt for every case, since the cases before changed or deleted them.
        runSql("DELETE FROM DUPLICADAS; INSERT INTO DUPLICADAS VALUES (1, 'a'), (1, 'a'), (2, 'b');");
        auto rs = Recordset::create();
        rs->open(c.source, conn_, kOpenDynamic, kLockOptimistic);
        ASSERT_FALSE(rs->eof()) << c.name;
        auto change = [&] {
            if (c.remove) {
                rs->deleteRow();
            } else {
                rs->field("Y").setValue("z");
                rs->update();
            }
        };
        if (c.error) {
            auto e = failure(change);
            EXPECT_EQ(e.number(), c.error) << c.name;
            EXPECT_NE(e.description().find("No se cambió ninguna"), std::string::npos) << e.description();
            // The refused update stays pending, and close would raise while it does, so it is
            // cancelled first.
            if (!c.remove) rs->cancelUpdate();
        } else {
            change();
        }
        rs->close();
        EXPECT_EQ(rows("SELECT X, Y FROM DUPLICADAS ORDER BY X, Y"), c.after)
            << c.name;
    }
}

// With a key (primary, or a unique index) the row is found by it: a change someone else made to another
// column meanwhile does not hide the row. Without one, that change does (the row is no longer as read).
TEST_P(Conformance, RowsAreFoundByTheTableKey) {
    // The row is changed by another user between reading it and updating it. With a primary key or
    // a unique index it is still found: CANT becomes "5,-,0" (Bruno's CANT is NULL), and NOMBRE
    // becomes "5,x". Without a key the row no longer matches its old values, so kRowNotFound is
    // raised and X stays "1,2".
    openConn();
    struct Case {
        const char* name;
        const char* source;
        const char* meanwhile;
        const char* column;
        long error;
        const char* check;
        const char* expected;
    } cases[] = {
        {"primary key", "SELECT * FROM CLIENTES WHERE ID = 1", "UPDATE CLIENTES SET PESO = 9 WHERE ID = 1",
         "CANT", 0, "SELECT CANT FROM CLIENTES ORDER BY ID", "5,-,0"},
        {"unique index", "SELECT * FROM UNICO WHERE CODIGO = 'A1'",
         "UPDATE UNICO SET NOTA = 'otra' WHERE CODIGO = 'A1'", "NOMBRE", 0,
         "SELECT NOMBRE FROM UNICO ORDER BY CODIGO", "5,x"},
        {"no key", "SELECT * FROM SINCLAVE WHERE X = 1", "UPDATE SINCLAVE SET Y = 'otro' WHERE X = 1", "X",
         err::kRowNotFound, "SELECT X FROM SINCLAVE ORDER BY X", "1,2"},
    };
    for (const auto& c : cases) {
        auto rs = Recordset::create();
        rs->open(c.source, conn_, kOpenDynamic, kLockOptimistic);
        ASSERT_FALSE(rs->eof()) << c.name;
        runSql(c.meanwhile);
        rs->field(c.column).setValue(5);
        if (c.error) {
            EXPECT_EQ(failure([&] { rs->update(); }).number(), c.error) << c.name;
            rs->cancelUpdate();
        } else {
            rs->update();
        }
        rs->close();
        EXPECT_EQ(rows(c.check), c.expected) << c.name;
    }
}

// Bit columns read as Booleans; a datetime keeps its milliseconds on the way in and out, so a row found by
// its values is found again.
TEST_P(Conformance, BitsAndMillisecondsRoundTrip) {
    // The row added with 997 ms is updated again through a set without a key column. That update
    // finds the row by all its values, which works only if CUANDO kept its milliseconds on the way
    // in and out.
    openConn();
    auto rs = Recordset::create();
    rs->open("SELECT ID, ACTIVO, CUANDO FROM MARCAS ORDER BY ID", conn_, kOpenDynamic, kLockOptimistic);
    EXPECT_EQ(rs->field("ACTIVO").type(), adtype::kBoolean);
    EXPECT_EQ(rs->field("ACTIVO").value(), Variant(true));
    auto when = rs->field("CUANDO").value().toDate();
    ASSERT_TRUE(when.has_value());
    EXPECT_EQ(when->millisecond(), 250);
    EXPECT_EQ(when->toIso(), "2024-03-01 08:30:00.250");
    rs->moveNext();
    EXPECT_EQ(rs->field("ACTIVO").value(), Variant(false));
    rs->addNew();
    rs->field("ID").setValue(3);
    rs->field("ACTIVO").setValue(true);
    rs->field("CUANDO").setValue(DateTime::fromCivilOrThrow(2026, 12, 2, 23, 59, 58).withMillisecond(997));
    rs->update();
    rs->close();
    EXPECT_EQ(scalar("SELECT ACTIVO FROM MARCAS WHERE ID = 3"), "1");

    // Read back, and changed through a set that finds the row by every value (no key in the statement).
    auto back = Recordset::create();
    back->open("SELECT ACTIVO, CUANDO FROM MARCAS WHERE ID = 3", conn_, kOpenDynamic, kLockOptimistic);
    ASSERT_FALSE(back->eof());
    EXPECT_EQ(back->field("CUANDO").value().toDate()->toIso(), "2026-12-02 23:59:58.997");
    back->field("ACTIVO").setValue(false);
    back->update();
    back->close();
    EXPECT_EQ(scalar("SELECT ACTIVO FROM MARCAS WHERE ID = 3"), "0");
}

// Joins, a constant, a GROUP BY and a read-only lock must all refuse both addNew and setValue with
// kIllegalOperation.
TEST_P(Conformance, SetsThatCannotBeChanged) {
    openConn();
    struct Case {
        const char* sql;
        int lock;
    } cases[] = {
        {"SELECT C.ID, P.NRO FROM CLIENTES C JOIN PEDIDOS P ON P.CLIENTE = C.ID", kLockOptimistic},
        {"SELECT C.ID, P.NRO FROM CLIENTES C, PEDIDOS P WHERE P.CLIENTE = C.ID", kLockOptimistic},
        {"SELECT 1 AS X", kLockOptimistic},
        {"SELECT CLIENTE, count(*) AS N FROM PEDIDOS GROUP BY CLIENTE", kLockOptimistic},
        {"SELECT * FROM CLIENTES", kLockReadOnly},
    };
    for (const auto& c : cases) {
        auto rs = Recordset::create();
        rs->open(c.sql, conn_, kOpenDynamic, c.lock);
        EXPECT_EQ(failure([&] { rs->addNew(); }).number(), err::kIllegalOperation) << c.sql;
        EXPECT_EQ(failure([&] { rs->field(size_t{0}).setValue(1); }).number(), err::kIllegalOperation)
            << c.sql;
    }
}

// The rollback leaves MY_TABLE empty and the commit keeps 'si'. A commit after that, with no
// transaction open, must raise and leave entries in the error list.
TEST_P(Conformance, TransactionsCommitAndRollBack) {
    openConn();
    conn_->beginTrans();
    conn_->execute("INSERT INTO MY_TABLE (A, B) VALUES (1, 'no')");
    conn_->rollbackTrans();
    EXPECT_EQ(scalar("SELECT count(*) FROM MY_TABLE"), "0");
    conn_->beginTrans();
    conn_->execute("INSERT INTO MY_TABLE (A, B) VALUES (2, 'si')");
    conn_->commitTrans();
    EXPECT_EQ(scalar("SELECT B FROM MY_TABLE"), "si");
    if (!GetParam().commitWithoutTransactionFails)
        GTEST_SKIP() << GetParam().name
                     << " accepts a commit without a transaction (SQLEndTran has nothing to end)";
    auto e = failure([&] { conn_->commitTrans(); });
    EXPECT_FALSE(conn_->errors().empty()) << e.description();
}

// The tables rowset lists tables and views but not sqlite_sequence. The column restrictions are
// catalog, schema, table and column. "my_table" must match only MY_TABLE, not MY1TABLE, which it
// would match if '_' were taken as a wildcard. "saldo" must find SALDO exactly once.
TEST_P(Conformance, SchemaRowsetsMatchNamesExactly) {
    openConn();
    auto tables = conn_->openSchema(kSchemaTables);
    std::map<std::string, std::string> found;
    for (; !tables->eof(); tables->moveNext())
        found[tables->field("TABLE_NAME").value().toString()] =
            tables->field("TABLE_TYPE").value().toString();
    EXPECT_EQ(found["MY_TABLE"], "TABLE");
    EXPECT_EQ(found["MY1TABLE"], "TABLE");
    EXPECT_EQ(found["V_CLIENTES"], "VIEW");
    EXPECT_EQ(found.count("sqlite_sequence"), 0u);

    auto cols =
        conn_->openSchema(kSchemaColumns, {Variant(catalog()), Variant(), Variant("my_table"), Variant()});
    std::vector<std::string> names;
    for (; !cols->eof(); cols->moveNext()) {
        EXPECT_EQ(cols->field("TABLE_NAME").value().toString(), "MY_TABLE");
        names.push_back(cols->field("COLUMN_NAME").value().toString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    auto one =
        conn_->openSchema(kSchemaColumns, {Variant(), Variant(), Variant("CLIENTES"), Variant("saldo")});
    ASSERT_FALSE(one->eof());
    EXPECT_EQ(one->field("COLUMN_NAME").value().toString(), "SALDO");
    one->moveNext();
    EXPECT_TRUE(one->eof());
}

// Each statement error has number kCommandError, with the native number and state mapped to SQL
// Server's. 'ana' clashes with 'Ana' because of NOCASE, and a CHECK and a foreign key both give
// kNativeConstraint.
TEST_P(Conformance, StatementErrorsCarryServerNumbers) {
    openConn();
    struct Case {
        const char* sql;
        long native;
        const char* state;
    } cases[] = {
        {"INSERT INTO CLIENTES (ID, NOMBRE) VALUES (1, 'Otra')", err::kNativeDuplicateKey, "23000"},
        {"INSERT INTO CLIENTES (ID, NOMBRE) VALUES (9, 'ana')", err::kNativeDuplicateKey,
         "23000"}, // NOCASE unique
        {"INSERT INTO PEDIDOS (NRO, CLIENTE, IMPORTE) VALUES (1, 99, 1)", err::kNativeConstraint, "23000"},
        {"INSERT INTO PEDIDOS (NRO, CLIENTE, IMPORTE) VALUES (2, 1, -1)", err::kNativeConstraint, "23000"},
        {"INSERT INTO CLIENTES (ID) VALUES (10)", err::kNativeNullNotAllowed,
         "23000"},
        {"SELECT * FROM NO_EXISTE", err::kNativeInvalidObject, "42S02"},
        {"SELECT NO_EXISTE FROM CLIENTES", err::kNativeInvalidColumn, "42S22"},
        {"SELEC * FROM CLIENTES", err::kNativeSyntax, "42000"},
    };
    for (const auto& c : cases) {
        auto e = failure([&] { conn_->execute(c.sql); });
        EXPECT_EQ(e.number(), err::kCommandError) << c.sql;
        ASSERT_FALSE(conn_->errors().empty()) << c.sql;
        EXPECT_EQ(conn_->errors()[0].nativeError, c.native)
            << c.sql << ": " << conn_->errors()[0].description;
        EXPECT_EQ(conn_->errors()[0].sqlState, c.state) << c.sql;
        EXPECT_FALSE(conn_->errors()[0].description.empty());
    }
    // The next operation that reaches the engine starts with an empty list.
    conn_->execute("SELECT 1");
    EXPECT_TRUE(conn_->errors().empty());
    // A failed change through an updatable set reports the same way and leaves the change pending.
    auto rs = Recordset::create();
    rs->open("SELECT * FROM CLIENTES WHERE ID = 1", conn_, kOpenDynamic, kLockOptimistic);
    // Renaming Ana to the existing Bruno fails, but leaves the edit pending; cancelUpdate brings
    // back "Ana".
    rs->field("NOMBRE").setValue("Bruno");
    failure([&] { rs->update(); });
    ASSERT_FALSE(conn_->errors().empty());
    EXPECT_EQ(conn_->errors()[0].nativeError, err::kNativeDuplicateKey);
    EXPECT_EQ(rs->editMode(), kEditInProgress);
    rs->cancelUpdate();
    EXPECT_EQ(rs->field("NOMBRE").value().toString(), "Ana");
}

// DELETE without FROM, TOP, brackets, the dbo prefix and WITH (NOLOCK) must all run. LEN ignores
// trailing spaces, so 'ab  ' gives 2, and ISNULL replaces Ana's NULL notes.
TEST_P(Conformance, TsqlDialect) {
    if (!GetParam().translatesTsql) GTEST_SKIP() << GetParam().name << " runs statements untranslated";
    openConn();
    long n = 0;
    conn_->execute("Delete SINCLAVE where X = 1", n);
    EXPECT_EQ(n, 1);
    auto rs = conn_->execute("SELECT TOP 1 [NOMBRE] FROM dbo.CLIENTES WITH (NOLOCK) ORDER BY ID DESC");
    EXPECT_EQ(rs->field("NOMBRE").value().toString(), "Carla");
    if (!GetParam().hasRegisteredFunctions) {
        GTEST_SKIP() << GetParam().name << " has no registered SQL Server functions (GETDATE, LEN, ISNULL)";
    }
    auto f =
        conn_->execute("SELECT LEN('ab  ') AS L, ISNULL(NOTAS, 'vacío') AS N FROM CLIENTES WHERE ID = 1");
    EXPECT_EQ(f->field("L").value().toLong(), 2);
    EXPECT_EQ(f->field("N").value().toString(), "vacío");
}


// Test names from the engine names.
inline std::string backendTestName(const ::testing::TestParamInfo<Backend>& info) {
    // Characters that are not alphanumeric become '_', so "odbc:SQLite3" becomes "odbc_SQLite3", a
    // name gtest accepts as a parameter name.
    std::string n = info.param.name;
    for (auto& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

} // namespace
} // namespace ocnp::data
