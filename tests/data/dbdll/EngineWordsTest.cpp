// What the operator reads when a real engine refuses a statement, and where the engine's own words go:
// the embedded engine and the SQLite3 ODBC driver, each failure provoked for real, reported through the
// data-access class's reporter and its other dialogs; the operator reads Spanish, the error log keeps
// the engine's words.
#include "data/common/EngineText.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "data/dbdll/ModGlobal.h"
#include "data/engines/odbc/OdbcConnection.h"

#include "base/AppPaths.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "support/EmbeddedFixture.h"
#include "support/Platform.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace ocnp;
using namespace ocnp::data;
using ocnp::testing::EmbeddedFixture;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;

namespace {

struct Refusal {
    const char* what;
    const char* sql;
    long native;      // as the layers above read it (SQL Server numbering)
    const char* told; // a phrase of the operator's Spanish text
    const char* said; // a phrase of the engine's own words, which the operator never reads
};

// One line per failure, the same for every file-based engine. The lock is held by another program.
const Refusal kFileRefusals[] = {
    {"a repeated key", "INSERT INTO PRUEBA (ID, NOMBRE) VALUES (1, 'otra vez')", 2627,
     "Ya existe un registro con la misma clave", "UNIQUE constraint failed"},
    {"a missing value", "INSERT INTO PRUEBA (ID) VALUES (2)", 515,
     "Falta un dato obligatorio: la columna «PRUEBA.NOMBRE»", "NOT NULL constraint failed"},
    {"a missing parent row", "INSERT INTO HIJA (ID, PADRE) VALUES (1, 99)", 547,
     "El dato no concuerda con otra tabla relacionada", "FOREIGN KEY constraint failed"},
    {"a syntax error", "SELEC * FROM PRUEBA", 102, "La instrucción SQL tiene un error de sintaxis",
     "syntax error"},
    {"a missing table", "SELECT * FROM NO_EXISTE", 208,
     "No existe en la base de datos la tabla o vista «NO_EXISTE»", "no such table"},
    {"a missing column", "SELECT NO_HAY FROM PRUEBA", 207,
     "No existe en la base de datos la columna «NO_HAY»", "no such column"},
    {"another program's lock", "INSERT INTO PRUEBA (ID, NOMBRE) VALUES (3, 'tres')", -2,
     "Tiempo de espera agotado: otro programa tiene bloqueada la base de datos", "database is locked"},
};

const char* const kTables = "CREATE TABLE PRUEBA (ID INTEGER PRIMARY KEY, NOMBRE VARCHAR(10) NOT NULL);"
                            "INSERT INTO PRUEBA VALUES (1, 'uno');"
                            "CREATE TABLE HIJA (ID INTEGER PRIMARY KEY, PADRE INT REFERENCES PRUEBA(ID));"
                            "CREATE TRIGGER guarda BEFORE DELETE ON PRUEBA "
                            "BEGIN SELECT RAISE(ABORT, 'El registro uno no se borra'); END;";

// A trigger's message is the site's own, written for the operator: it is shown as it is.
const Refusal kTriggerRefusal = {"a trigger's refusal", "DELETE FROM PRUEBA WHERE ID = 1", 547,
                                 "El registro uno no se borra", "constraint"};

const Refusal& refusalFor(const std::string& what) {
    for (const auto& c : kFileRefusals)
        if (what == c.what) return c;
    throw std::logic_error("no such case: " + what);
}

bool isLockCase(const Refusal& c) {
    return c.native == -2;
}

// Holds an exclusive lock on the file while it lives, as another program would.
class OtherProgramsLock {
public:
    explicit OtherProgramsLock(const std::string& file) {
        sqlite3_open(file.c_str(), &db_);
        sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    ~OtherProgramsLock() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

private:
    sqlite3* db_ = nullptr;
};

// Checks one reported refusal: the operator's text, what is left on the error list, the log.
void expectToldInSpanish(const Refusal& c, const std::string& shown, const std::string& log) {
    EXPECT_NE(shown.find(c.told), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.said), std::string::npos) << "the engine's words reached the operator: " << shown;
    EXPECT_NE(log.find(c.said), std::string::npos) << "the engine's words are not in the log: " << log;
}

class EngineWords : public ::testing::Test {
protected:
    void SetUp() override {
        resetDataAccess();
        resetSession();
        AppPaths::set(fx.dir.str(), "ocnp");
        fx.makeCompany();
        ocnp::testing::execSql(fx.db("EMPRESA"), "PRAGMA journal_mode=DELETE;" + std::string(kTables));
        ocnp::testing::openEmbeddedCompany("EMPRESA");
        db().setArchivoErrores(Variant(logFile));
        db().gCnn()->commandTimeout = 1;
    }
    void TearDown() override { resetDataAccess(); }

    DB_Dll& db() { return DbPrincipal(); }
    std::string log() { return ocnp::testing::slurp(logFile); }

    // A refusal reported as the data-access class reports it (TratamientoErrores).
    struct Reported {
        ErrorRecord first; // the failure's first record
        std::string shown; // what the operator read
    };
    Reported refused(const std::function<void()>& run) {
        op.asked.clear();
        Reported out;
        try {
            run();
            ADD_FAILURE() << "the statement ran";
        } catch (const DbException& e) {
            if (!e.records().empty()) out.first = e.records().front();
            db().TratamientoErrores(currentError(), kOkOnly, std::string("Prueba"));
        }
        EXPECT_EQ(op.asked.size(), 1u);
        if (!op.asked.empty()) out.shown = op.asked.back().text;
        return out;
    }
    // Every refusal of the table, and a trigger's, on a file-based engine that runs `execute`.
    void expectEveryRefusalToldInSpanish(const std::string& file, long lockNative,
                                         const std::function<void(const char*)>& execute) {
        for (const auto& c : kFileRefusals) {
            SCOPED_TRACE(c.what);
            std::unique_ptr<OtherProgramsLock> lock;
            if (isLockCase(c)) lock = std::make_unique<OtherProgramsLock>(file);
            const Reported r = refused([&] { execute(c.sql); });
            EXPECT_EQ(r.first.nativeError, isLockCase(c) ? lockNative : c.native);
            EXPECT_NE(r.first.engineText.find(c.said), std::string::npos) << r.first.engineText;
            expectToldInSpanish(c, r.shown, log());
        }
        const Reported trigger = refused([&] { execute(kTriggerRefusal.sql); });
        EXPECT_EQ(trigger.first.nativeError, kTriggerRefusal.native);
        EXPECT_NE(trigger.shown.find(kTriggerRefusal.told), std::string::npos) << trigger.shown;
        EXPECT_EQ(trigger.shown.find("[SQLite]"), std::string::npos) << trigger.shown;
    }

    EmbeddedFixture fx;
    TempDir logs;
    const std::string logFile = logs.file("QDERR.LOG");
    ScriptedOperator op;
};

// The data-access class's report (TratamientoErrores): its dialog is in Spanish, its log line carries the
// engine's words after the operator's text.
TEST_F(EngineWords, TheEmbeddedEnginesRefusalsAreToldInSpanishAndLoggedInItsOwnWords) {
    expectEveryRefusalToldInSpanish(fx.db("EMPRESA"), -2, [&](const char* sql) {
        long n = 0;
        db().gCnn()->execute(sql, n);
    });
}

// The other ways a refusal reaches the operator: the utility library's dialog after AbrirRecordset, and
// the transaction wrapper's message box (whose AUX_ERR row also keeps the engine's words).
TEST_F(EngineWords, TheDialogsOfResultSetsAndScriptsLogTheEnginesWords) {
    op.answers = {kAbort};
    RecordsetPtr rs;
    const Refusal& missingTable = refusalFor("a missing table");
    std::string sql = missingTable.sql;
    db().AbrirRecordset(sql, rs);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].kind, "error");
    expectToldInSpanish(missingTable, op.asked[0].text, log());

    op.asked.clear();
    bool failed = false;
    long native = 0;
    std::string script, text;
    const Refusal& repeatedKey = refusalFor("a repeated key");
    GActualizarDatoScript(db(), {repeatedKey.sql}, failed, native, false, false, script, text, true);
    EXPECT_TRUE(failed);
    EXPECT_EQ(native, 2627);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text.rfind("2627 : Ya existe un registro", 0), 0u) << op.asked[0].text;
    expectToldInSpanish(repeatedKey, op.asked[0].text, log());
    EXPECT_EQ(ocnp::testing::queryOne(
                  fx.db("EMPRESA"), "SELECT COUNT(*) FROM AUX_ERR WHERE Error = 2627 AND Descripcion LIKE "
                                    "'2627 : Ya existe un registro% (UNIQUE constraint failed: PRUEBA.ID)'"),
              "1");
}

// The SQLite3 ODBC driver reports every failure as HY000 with SQLite's own words: after the driver's
// mapping they read as the embedded engine's do.
TEST_F(EngineWords, TheSqliteOdbcDriversRefusalsAreToldInSpanishAndLoggedInItsOwnWords) {
    OCNP_SKIP_ON_WINDOWS("Wine's odbc32 hands the calls to the host's unixODBC: its SQLite3 driver cannot "
                         "open a Windows path");
    const std::string file = logs.file("odbc.db");
    ocnp::testing::execSql(file, "PRAGMA journal_mode=DELETE;" + std::string(kTables));
    const std::string text = "Driver=SQLite3;Timeout=200;Database=" + file;
    auto engine = makeOdbcEngine(ConnectionString::parse(text));
    OpenOptions o;
    o.conn = ConnectionString::parse(text);
    engine->open(o);
    expectEveryRefusalToldInSpanish(file, 1222, [&](const char* sql) {
        long n = 0;
        engine->execute(sql, n, 2);
    });
}

// What nothing above provokes: the text for each kind of failure a server reports, and the fallback that
// still names the engine's number.
TEST(OperatorText, NamesEachKindOfFailureAndTheNumberOfAnUnknownOne) {
    struct Case {
        EngineKind kind;
        const char* state;
        long native;
        const char* words;
        const char* told;
    } cases[] = {
        {EngineKind::Server, "40001", 1205, "Transaction (Process ID 52) was deadlocked", "interbloqueo"},
        {EngineKind::Server, "22003", 8115, "Arithmetic overflow error", "desbordamiento aritmético"},
        {EngineKind::Server, "22001", 2628, "String or binary data would be truncated in table", "más largo"},
        {EngineKind::Server, "23000", 547, "conflicted with the CHECK constraint \"CK_X\"",
         "restricción CHECK"},
        {EngineKind::Server, "42000", 229, "The SELECT permission was denied", "no tiene permiso"},
        {EngineKind::Server, "28000", 18456, "Login failed for user 'x'.",
         "rechazó el usuario «x» o su contraseña"},
        {EngineKind::Server, "08S01", 11, "Write to the server failed",
         "Se perdió la conexión con el servidor"},
        {EngineKind::Embedded, "08S01", 11, "disk I/O error", "Se perdió el acceso al archivo"},
        {EngineKind::Server, "HYT00", 0, "Query timeout expired", "Tiempo de espera agotado: otro usuario"},
        {EngineKind::Server, "42000", 1105, "Could not allocate space", "No queda espacio en el disco"},
        {EngineKind::Embedded, "HY000", 824, "database disk image is malformed", "está dañada"},
        {EngineKind::Server, "42000", 3906, "Failed to update database because the database is read-only",
         "solo lectura"},
        {EngineKind::Server, "42000", 4104, "The multi-part identifier could not be bound",
         "(error nº 4104)"},
        {EngineKind::Server, "HY000", 0, "A driver's word without a number", "(estado SQL HY000)"},
        {EngineKind::Server, "01000", 5701, "Changed database context to 'EMPRESA'.",
         "Aviso de la base de datos (nº 5701)"},
    };
    for (const auto& c : cases) {
        ErrorRecord r{err::kCommandError, c.words, "prueba", c.state, c.native, c.words};
        const std::string told = operatorText(c.kind, r);
        EXPECT_NE(told.find(c.told), std::string::npos) << c.words << " -> " << told;
        EXPECT_EQ(told.find(c.words), std::string::npos) << told;
    }
    // The program's own records, records already in the operator's words and the database's own messages
    // for the operator (a trigger's RAISERROR) are left as they are.
    std::vector<ErrorRecord> records{
        {err::kUnspecified, "No hay conexión", "ocnp", "08001", 0},
        {err::kCommandError, "Consejo", "drv", "08001", 0, "SSL failed"},
        {err::kCommandError, "El comprobante está cerrado", "drv", "42000", 50000,
         "El comprobante está cerrado"},
        {err::kCommandError, "Tope de crédito superado", "drv", "P0001", 0, "Tope de crédito superado"}};
    putInOperatorWords(EngineKind::Server, records);
    EXPECT_EQ(records[0].description, "No hay conexión");
    EXPECT_EQ(records[1].description, "Consejo");
    EXPECT_EQ(records[2].description, "El comprobante está cerrado");
    std::vector<ErrorRecord> raised{{err::kCommandError, "[FreeTDS][SQL Server]Cerrado", "drv", "42000",
                                     50000, "[FreeTDS][SQL Server]Cerrado"}};
    putInOperatorWords(EngineKind::Server, raised);
    EXPECT_EQ(raised[0].description, "Cerrado");
    EXPECT_EQ(records[3].description, "Tope de crédito superado");
    EXPECT_EQ(engineWords({records[0], records[1]}), "(SSL failed)");
}

} // namespace
