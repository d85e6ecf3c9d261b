// The embedded engine's own contract: where its files are, how databases are named and reached,
// the ADO types of its columns, and what happens when a file goes bad.
#include "base/AppPaths.h"
#include "support/Platform.h"
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/conformance/SqliteFiles.h"
#include "data/engines/embedded/EmbeddedConnection.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>

#include <sqlite3.h>

namespace ocnp::data {
namespace {

using ocnp::testing::queryFile;
using ocnp::testing::runSqlOnFile;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

// Builds the client connection string for the embedded engine with the database name pasted in
// unquoted, so names such as "../EMPRESA" or "" reach the engine exactly as written. For example,
// "EMPRESA" gives "Provider=SQLOLEDB;Server=(EMBEDDED);Database=EMPRESA;".
std::string embeddedString(const std::string& db) {
    return "Provider=SQLOLEDB;Server=(EMBEDDED);Database=" + db + ";";
}

// Returns 0 when f completes and -1 when a DbException leaves the connection with no error
// records. Otherwise it returns the native code of the connection's first error record. Success
// and a failure without records therefore stay apart, and exceptions of any other type pass
// through.
long nativeOf(const std::function<void()>& f, ConnectionPtr conn) {
    try {
        f();
    } catch (const DbException&) {
        return conn->errors().empty() ? -1 : conn->errors()[0].nativeError;
    }
    return 0;
}

// Each test gets its own temporary folder holding EMPRESA.db, with table T and the single row (1,
// 'local'), and OCNP_DATA_DIR points at that folder. dir_ must be declared before env_ because
// env_'s initializer reads dir_.str(), and members are built in declaration order.
class Embedded : public ::testing::Test {
protected:
    // The file is written before the connection exists, and conn_ is left closed so each test
    // opens the database it needs.
    void SetUp() override {
        runSqlOnFile(dir_.file("EMPRESA.db"), "CREATE TABLE T (ID INTEGER PRIMARY KEY, NOMBRE VARCHAR(20));"
                                              "INSERT INTO T VALUES (1, 'local');");
        conn_ = Connection::create();
    }
    TempDir dir_;
    // The data-folder test expects this value to be in force again once its own inner ScopedEnv
    // for the same variable has gone out of scope.
    ScopedEnv env_{"OCNP_DATA_DIR", dir_.str()};
    ConnectionPtr conn_;
};

// A name reaches a file only as the bare stem of a ".db" file in the data folder, compared without
// regard to case. Paths, an empty name, a name that already carries the suffix and unknown names
// all fail with the cannot-open code.
TEST_F(Embedded, DatabaseNamesFindTheirFilesAndNothingElse) {
    // Both stem and extension are spelled in mixed case, so "mixed" and "MIXED" open it only if
    // the whole file name is compared case-insensitively.
    runSqlOnFile(dir_.file("Mixed.DB"), "CREATE TABLE M (X INT);");
    struct Case {
        const char* name;
        bool opens;
    } cases[] = {
        {"EMPRESA", true},     {"empresa", true},      {"mixed", true},
        {"MIXED", true},       {"NOEXISTE", false},    {"", false},
        {"../EMPRESA", false}, {"sub/EMPRESA", false}, {"EMPRESA.db", false},
    };
    for (const auto& c : cases) {
        // A fresh connection for every case keeps one failed open from leaving state behind for
        // the next.
        auto conn = Connection::create();
        long native = nativeOf([&] { conn->open(embeddedString(c.name)); }, conn);
        EXPECT_EQ(conn->state() == kStateOpen, c.opens) << c.name;
        // A failing case must throw and report this exact native code; a silent failure gives 0
        // and an exception with no records gives -1, and neither passes.
        if (!c.opens) {
            EXPECT_EQ(native, err::kNativeCannotOpenDatabase) << c.name;
        }
    }
    // Nothing was created by the failed opens.
    size_t files = 0;
    // Only regular files are counted. The expected 2 are EMPRESA.db and Mixed.DB, so an open that
    // created, say, NOEXISTE.db or EMPRESA.db.db would raise the count.
    for (auto& e : std::filesystem::directory_iterator(dir_.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
}

// The data folder comes from OCNP_DATA_DIR when it is set. Otherwise it is the DataDir entry of
// the [Datos] section in the application folder's settings file, and otherwise the "data" folder
// under the application folder.
TEST_F(Embedded, DataFolderFromEnvironmentSettingsFileOrApplicationFolder) {
    TempDir app;
    std::filesystem::create_directories(app.path() / "data");
    std::filesystem::create_directories(app.path() / "otra");
    runSqlOnFile(app.file("data/D1.db"), "CREATE TABLE X (A INT);");
    runSqlOnFile(app.file("otra/D2.db"), "CREATE TABLE X (A INT);");
    AppPaths::set(app.str(), "ocnp");
    {
        // Both variables are unset only inside this block, so here the folder given to
        // AppPaths::set and its settings file alone decide the result.
        ScopedEnv noEnv("OCNP_DATA_DIR", std::nullopt);
        ScopedEnv noAppOverride("OCNP_APP_DIR", std::nullopt);
        EXPECT_EQ(std::filesystem::path(EmbeddedConnection::dataFolder()), app.path() / "data");
        // The [Otros] section also has a DataDir, but only [Datos] counts. The relative value
        // "otra" resolves against the application folder, and the lines end in CR LF.
        std::ofstream(app.file("ZO000zi.INI")) << "[Otros]\r\nDataDir=nada\r\n[Datos]\r\nDataDir=otra\r\n";
        EXPECT_EQ(std::filesystem::path(EmbeddedConnection::dataFolder()), app.path() / "otra");
        // D2.db exists only in otra/, so this open succeeds only if the settings file's folder is
        // really used for opening, not just reported.
        auto conn = Connection::create();
        conn->open(embeddedString("D2"));
        EXPECT_EQ(conn->defaultDatabase(), "D2");
    }
    // The settings file is still in the application folder, yet with OCNP_DATA_DIR restored the
    // environment wins.
    EXPECT_EQ(EmbeddedConnection::dataFolder(), dir_.str());
}

// The server and schema parts of a four-part name (SRV1, S, dbo) play no part here; the database
// part picks another .db file in the same folder. The with(nolock) hint is accepted and has no
// effect on the result.
TEST_F(Embedded, FourPartNamesReachOtherFilesOfTheFolder) {
    runSqlOnFile(dir_.file("SUCURSAL.db"), "CREATE TABLE C_MV_CPTE (NRO INT, TOTAL MONEY);"
                                           "INSERT INTO C_MV_CPTE VALUES (7, 99.5);");
    conn_->open(embeddedString("EMPRESA"));
    // A single query joins the other file's table with the local T, so both files are reachable
    // from one statement.
    auto rs = conn_->execute("SELECT c.NRO, c.TOTAL, t.NOMBRE FROM [SRV1].[SUCURSAL].[dbo].[C_MV_CPTE] c "
                             "with(nolock), T t WHERE t.ID = 1");
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("NRO").value().toLong(), 7);
    // Currency keeps four decimal places, so the raw value is the amount times 10000: 99.5 gives
    // 995000.
    EXPECT_EQ(rs->field("TOTAL").value().toCurrency(), Currency::fromRaw(995000));
    EXPECT_EQ(rs->field("NOMBRE").value().toString(), "local");
    // Writes reach the other file, and a missing one is an unknown database.
    conn_->execute("INSERT INTO SUCURSAL.dbo.C_MV_CPTE (NRO, TOTAL) VALUES (8, 1)");
    EXPECT_EQ(queryFile(dir_.file("SUCURSAL.db"), "SELECT count(*) FROM C_MV_CPTE"), "2");
    // An unknown database in a four-part name fails with the same cannot-open code as a bad login,
    // and no FALTA.db file is created as a side effect.
    EXPECT_EQ(nativeOf([&] { conn_->execute("SELECT * FROM [S].[FALTA].[dbo].[X]"); }, conn_),
              err::kNativeCannotOpenDatabase);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("FALTA.db")));
}

TEST_F(Embedded, DeclaredTypesGiveTheClientTypes) {
    runSqlOnFile(
        dir_.file("TIPOS.db"),
        "CREATE TABLE TY (I INT, SI SMALLINT, TI TINYINT, B BIT, BI BIGINT, F FLOAT, R REAL, M MONEY,"
        " SM SMALLMONEY, DT DATETIME, SDT SMALLDATETIME, D DATE, DEC2 DECIMAL(10,2), DEC6 NUMERIC(12,6),"
        " C CHAR(5), VC VARCHAR(30), NC NCHAR(4), NVC NVARCHAR(15), TX TEXT,"
        " NTX NTEXT, BL BLOB, IM IMAGE, VB VARBINARY(10));"
        "INSERT INTO TY VALUES (1, 2, 3, 1, 5000000000, 1.5, 2.5, 12.3456, 1, '2024-02-29 23:59:58',"
        " '2024-01-01 10:00:00', '2024-05-06', 12.34, 1.234567, 'abc', 'vc', 'nc', 'ñandú',"
        " 'tx', 'ntx', x'0001', x'02', x'030405');");
    // The extra columns have no declared type, so their types must be derived from the expression
    // itself; the comment inside the case table gives the SQL Server types they follow.
    conn_->open(embeddedString("TIPOS"));
    auto rs = conn_->execute("SELECT *, 7 AS EI, 7.5 AS ER, 'z' AS ET, NULL AS EN FROM TY");
    struct Case {
        const char* name;
        int type;
        long size;
        VarType value;
    } cases[] = {
        {"I", 3, 4, VarType::Long},
        {"SI", 3, 4, VarType::Long},
        {"TI", 3, 4, VarType::Long},
        {"B", 11, 2, VarType::Boolean}, // bit reads as Boolean, as from a server
        {"BI", 20, 8, VarType::Long},
        {"F", 5, 8, VarType::Double},
        {"R", 5, 8, VarType::Double},
        {"M", 6, 8, VarType::Currency},
        {"SM", 6, 8, VarType::Currency},
        {"DT", 7, 8, VarType::Date},
        {"SDT", 7, 8, VarType::Date},
        {"D", 7, 8, VarType::Date},
        {"DEC2", 131, 19, VarType::Currency},
        {"DEC6", 131, 19, VarType::Double},
        {"C", 200, 5, VarType::String},
        {"VC", 200, 30, VarType::String},
        {"NC", 202, 4, VarType::String},
        {"NVC", 202, 15, VarType::String},
        {"TX", 203, 2147483647, VarType::String},
        {"NTX", 203, 2147483647, VarType::String},
        {"BL", 205, 2147483647, VarType::String},
        {"IM", 205, 2147483647, VarType::String},
        {"VB", 205, 2147483647, VarType::String},
        // Expressions as SQL Server types them: 7 int, 7.5 numeric(2,1), 'z' varchar(1); a lone NULL
        // has no type of its own here and is typed by its value.
        {"EI", 3, 4, VarType::Long},
        {"ER", 131, 19, VarType::Currency},
        {"ET", 200, 1, VarType::String},
        {"EN", 202, 4000, VarType::Null},
    };
    // Each column is checked three ways: the field type, the defined size and the variant type of
    // the value read. DECIMAL(10,2) reads as Currency while NUMERIC(12,6) reads as Double, because
    // the scale decides.
    for (const auto& c : cases) {
        Field f = rs->field(c.name);
        EXPECT_EQ(f.type(), c.type) << c.name;
        EXPECT_EQ(f.definedSize(), c.size) << c.name;
        EXPECT_EQ(f.value().type(), c.value) << c.name;
    }
    // 5000000000 is beyond the 32-bit range, so it must come back whole rather than wrapped.
    EXPECT_EQ(rs->field("BI").value().toLong(), 5000000000LL);
    // 12.3456 uses all four currency decimals: raw 123456. DEC2's 12.34 below becomes raw 123400.
    EXPECT_EQ(rs->field("M").value().toCurrency(), Currency::fromRaw(123456));
    EXPECT_EQ(rs->field("DEC2").value().toCurrency(), Currency::fromRaw(123400));
    EXPECT_DOUBLE_EQ(rs->field("DEC6").value().toDouble(), 1.234567);
    EXPECT_EQ(rs->field("DT").value().toDate()->toIso(), "2024-02-29 23:59:58");
    // A DATE column reads back as a date whose time part is midnight.
    EXPECT_EQ(rs->field("D").value().toDate()->toIso(), "2024-05-06 00:00:00");
    EXPECT_EQ(rs->field("NVC").actualSize(), 5); // characters, not bytes
    EXPECT_EQ(rs->field("VB").actualSize(), 3);  // bytes
    // The string is built with an explicit length of 3, so the comparison covers each byte of the
    // binary value.
    EXPECT_EQ(rs->field("VB").value().toString(), std::string("\x03\x04\x05", 3));
}

// The statements of a batch run one after another. The recordset returned is the first SELECT's,
// and the count passed by reference comes back as 2 for this batch, which holds two single-row
// INSERTs.
TEST_F(Embedded, BatchesRunInOrderAndReturnTheFirstResult) {
    conn_->open(embeddedString("EMPRESA"));
    long n = 0;
    auto rs = conn_->execute("INSERT INTO T VALUES (2, 'dos'); SELECT NOMBRE FROM T ORDER BY ID; "
                             "INSERT INTO T VALUES (3, 'tres')",
                             n);
    EXPECT_EQ(n, 2);
    std::vector<std::string> names;
    for (; !rs->eof(); rs->moveNext())
        names.push_back(rs->field("NOMBRE").value().toString());
    EXPECT_EQ(names, (std::vector<std::string>{"local", "dos"})); // read before the last INSERT ran
    // The file holds 3 rows, so the INSERT after the SELECT did run even though the recordset
    // shows only two names.
    EXPECT_EQ(queryFile(dir_.file("EMPRESA.db"), "SELECT count(*) FROM T"), "3");
}

// The default database is reported as its file is spelled, not as it was asked for, and switching
// it moves unqualified table names to the other file. Both files have a table T, so the NOMBRE
// read shows which file is in use.
TEST_F(Embedded, DefaultDatabaseSwitchesTheMainFile) {
    OCNP_SKIP_ON_WINDOWS("file names ignore case on Windows: the name comes back as the file is spelled");
    runSqlOnFile(dir_.file("OTRA.db"),
                 "CREATE TABLE T (ID INT, NOMBRE VARCHAR(20)); INSERT INTO T VALUES (1, 'otra');");
    conn_->open(embeddedString("empresa"));
    EXPECT_EQ(conn_->defaultDatabase(), "EMPRESA");
    conn_->setDefaultDatabase("otra");
    EXPECT_EQ(conn_->defaultDatabase(), "OTRA");
    EXPECT_EQ(conn_->execute("SELECT NOMBRE FROM T")->field("NOMBRE").value().toString(), "otra");
    // A missing database leaves the current one in use.
    EXPECT_EQ(nativeOf([&] { conn_->setDefaultDatabase("FALTA"); }, conn_), err::kNativeCannotOpenDatabase);
    EXPECT_EQ(conn_->defaultDatabase(), "OTRA");
    EXPECT_EQ(conn_->execute("SELECT NOMBRE FROM T")->field("NOMBRE").value().toString(), "otra");
}

// A file that becomes unreadable while open is reported with the codes of a lost link: number
// kUnspecified, native kNativeNetwork, state 08S01, and reportsLostConnection true. It is not
// reported as an ordinary query error.
TEST_F(Embedded, AFileThatCanNoLongerBeReadIsALostConnection) {
    conn_->open(embeddedString("EMPRESA"));
    EXPECT_EQ(conn_->execute("SELECT NOMBRE FROM T")->field("NOMBRE").value().toString(), "local");
    {
        // The inner block closes the stream, so the garbage is on disk before the next query reads
        // the file.
        std::ofstream garbage(dir_.file("EMPRESA.db"), std::ios::binary | std::ios::trunc);
        garbage << std::string(8192, 'x');
    }
    try {
        conn_->execute("SELECT NOMBRE FROM T");
        FAIL() << "reading a ruined file succeeded";
    } catch (const DbException& e) {
        EXPECT_EQ(e.number(), err::kUnspecified);
        ASSERT_FALSE(conn_->errors().empty());
        EXPECT_EQ(conn_->errors()[0].nativeError, err::kNativeNetwork);
        EXPECT_EQ(conn_->errors()[0].sqlState, "08S01");
        EXPECT_TRUE(reportsLostConnection(e.records()));
    }
}

// In both cases the operator's description must begin with the Spanish text and must not contain
// the engine's message. The engine's words appear only in the detail, and the connection's first
// error record carries the same description.
TEST_F(Embedded, TheOperatorReadsSpanishAndTheEnginesOwnWordsAreKeptForTheLog) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* told;   // the start of what the operator reads
        const char* engine; // the engine's words, kept for the error log
    } cases[] = {
        {"another program holds the lock",
         [&] { runSqlOnFile(dir_.file("EMPRESA.db"), "PRAGMA journal_mode=DELETE;"); },
         "Tiempo de espera agotado: otro programa tiene bloqueada la base de datos", "database is locked"},
        {"the file was ruined",
         [&] {
             std::ofstream garbage(dir_.file("EMPRESA.db"), std::ios::binary | std::ios::trunc);
             garbage << std::string(8192, 'x');
         },
         "Se perdió el acceso al archivo de la base de datos", "file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto conn = Connection::create();
        // A short timeout makes the locked case give up quickly instead of waiting on a lock that
        // is never released during the statement.
        conn->commandTimeout = 1;
        conn->open(embeddedString("EMPRESA"));
        // The damage is done after the open, so it hits a connection that already logged in.
        c.spoil();
        // A second raw handle takes an exclusive lock. Its return codes are ignored; in the
        // ruined-file case the lock is not what makes the statement fail.
        sqlite3* other = nullptr;
        sqlite3_open(dir_.file("EMPRESA.db").c_str(), &other);
        sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        std::string told, detail;
        try {
            conn->execute("SELECT NOMBRE FROM T");
            ADD_FAILURE() << "the statement ran";
        } catch (const DbException&) {
            const ErrorInfo e = currentError();
            told = e.description;
            detail = e.detail;
        }
        // The lock is released and the handle closed before any assertion, so an ASSERT that
        // returns early cannot leave the file locked for the next case or for the teardown.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // rfind with position 0 is a starts-with test: it yields 0 only when the description
        // begins with the expected text.
        EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
        EXPECT_EQ(told.find(c.engine), std::string::npos) << told;
        EXPECT_NE(detail.find(c.engine), std::string::npos) << detail;
        ASSERT_FALSE(conn->errors().empty());
        EXPECT_EQ(conn->errors()[0].description, told);
    }
}

TEST_F(Embedded, AnotherProgramsLockIsWaitedForAtTheLoginThenToldInSpanish) {
    // The schema cannot be read while another program holds the file: the login waits for it as it
    // waits for a server, and a lock held longer is told in Spanish, the engine's words kept for the log.
    runSqlOnFile(dir_.file("EMPRESA.db"), "PRAGMA journal_mode=DELETE;");
    sqlite3* other = nullptr;
    sqlite3_open(dir_.file("EMPRESA.db").c_str(), &other);
    sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    auto held = Connection::create();
    held->connectionTimeout = 1;
    std::string told, detail;
    try {
        held->open(embeddedString("EMPRESA"));
        ADD_FAILURE() << "opened under another program's lock";
    } catch (const DbException&) {
        told = currentError().description;
        detail = currentError().detail;
    }
    EXPECT_NE(told.find("otro programa la tiene bloqueada"), std::string::npos) << told;
    EXPECT_EQ(told.find("database is locked"), std::string::npos) << told;
    EXPECT_NE(detail.find("database is locked"), std::string::npos) << detail;
    // The lock is still held, so a second attempt on the same connection gives up and reports the
    // cannot-open code.
    EXPECT_EQ(nativeOf([&] { held->open(embeddedString("EMPRESA")); }, held), err::kNativeCannotOpenDatabase);

    // Released within the wait: the login goes through.
    auto waiting = Connection::create();
    // The long login wait covers the 300 ms before the other thread rolls back, so the open blocks
    // and then succeeds.
    waiting->connectionTimeout = 10;
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    waiting->open(embeddedString("EMPRESA"));
    // The thread must finish with the shared handle before sqlite3_close releases it.
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(waiting->state(), kStateOpen);
}

// A file that is not a database from the start fails at login with the cannot-open code and leaves
// the connection closed. A file ruined after login is reported as a lost connection instead.
TEST_F(Embedded, AFileThatIsNotADatabaseDoesNotOpen) {
    std::ofstream(dir_.file("ROTA.db"))
        << "esto no es una base de datos, es un texto cualquiera bastante largo";
    EXPECT_EQ(nativeOf([&] { conn_->open(embeddedString("ROTA")); }, conn_), err::kNativeCannotOpenDatabase);
    EXPECT_EQ(conn_->state(), kStateClosed);
}

TEST_F(Embedded, ParametersAreBoundNotSpliced) {
    conn_->open(embeddedString("EMPRESA"));
    const std::string hostile = "x'); DROP TABLE T; --";
    // The call returns 1 for the one row inserted. The text is stored verbatim, and the count of 2
    // shows T was not dropped.
    EXPECT_EQ(
        conn_->executeWithParams("INSERT INTO T (ID, NOMBRE) VALUES (?, ?)", {Variant(5), Variant(hostile)}),
        1);
    EXPECT_EQ(queryFile(dir_.file("EMPRESA.db"), "SELECT NOMBRE FROM T WHERE ID = 5"), hostile);
    EXPECT_EQ(queryFile(dir_.file("EMPRESA.db"), "SELECT count(*) FROM T"), "2");
    try {
        // One value for two placeholders must throw with a description, rather than bind NULL or
        // leave the second placeholder out.
        conn_->executeWithParams("INSERT INTO T (ID, NOMBRE) VALUES (?, ?)", {Variant(6)});
        FAIL() << "a missing parameter was accepted";
    } catch (const DbException& e) {
        EXPECT_FALSE(e.description().empty());
    }
}

} // namespace
} // namespace ocnp::data
