// The data-access class on the embedded engine: opening with the administrator probe, lookups,
// schema checks, the column adder, the transaction wrapper and the AUX_ERR record.
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ModGlobal.h"

#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/Session.h"
#include "support/EmbeddedFixture.h"
#include "outside/Utility.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ocnp;
using namespace ocnp::data;
using ocnp::testing::EmbeddedFixture;
using ocnp::testing::ScriptedOperator;

namespace {

// Fixture shared by every test here: each test starts from a reset data-access layer and session,
// with a company database built in a fresh fixture directory. A scripted operator records every
// question and dialog the code shows and supplies the answers queued in op.answers or the handlers
// in op.dialogs.
class DbDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resets come before the paths and company are set up, so no connection or session
        // user from an earlier test survives into this one.
        resetDataAccess();
        resetSession();
        AppPaths::set(fx.dir.str(), "ocnp");
        fx.makeCompany();
    }
    // Resetting again here keeps the process-wide instances, such as DbPrincipal and
    // DbEstadisticas, from carrying an open connection into the next test.
    void TearDown() override { resetDataAccess(); }

    // Opens the main instance on the embedded EMPRESA as start-up does.
    void openMain(bool muestraError = true) {
        ocnp::testing::openEmbeddedCompany("EMPRESA", muestraError);
    }

    // Runs a single-value query on the main connection and reads field 0 of the first row as a
    // number, so the statement must put a count first, as in SELECT COUNT(*) FROM MY_TABLE. A
    // connection must already be open.
    long countRows(const std::string& sql) {
        RecordsetPtr rs;
        DbPrincipal().AbrirRecordset(sql, rs);
        long n = rs->field(size_t{0}).value().toLong();
        DbPrincipal().CierraRecordset(rs);
        return n;
    }

    EmbeddedFixture fx;
    ScriptedOperator op;
};

// The password "x;y" is pasted in as it stands, so its semicolon is not escaped. The default
// "Connect Timeout=5;" is always written, and gExtended is only appended after it.
TEST_F(DbDllTest, ConnectionStringIsBuiltByteForByte) {
    DB_Dll db;
    db.settings().gServidor = "SRV01";
    db.settings().gDBName = "EMPRESA";
    db.settings().gUsuario = "ventas";
    db.settings().gUserPassWord = "x;y";
    EXPECT_EQ(db.BuildServerConnectionString(),
              "PROVIDER=SQLOLEDB;Server=SRV01;Database =EMPRESA;UId=ventas;Pwd=x;y;Connect Timeout=5;");
    // A time-out inside the extension does not stop the default one, which comes first.
    db.settings().gExtended = "Connect Timeout=30;";
    EXPECT_EQ(db.BuildServerConnectionString(),
              "PROVIDER=SQLOLEDB;Server=SRV01;Database =EMPRESA;UId=ventas;Pwd=x;y;Connect Timeout=5;Connect "
              "Timeout=30;");
    // A trailing "#" on the server selects the Oracle form. It uses the Oracle provider, takes
    // gDBName as the Data Source, and drops the Server and time-out parts.
    db.settings().gServidor = "ORCL#";
    EXPECT_EQ(db.BuildServerConnectionString(),
              "Provider=OraOLEDB.Oracle.1;Data Source=EMPRESA;User Id=ventas;Password=x;y;");
}

TEST_F(DbDllTest, EmptyProviderBecomesSqlOledbAndGivenStringIsUsedUntrimmed) {
    DB_Dll& db = DbPrincipal();
    db.settings().gServidor = "(embedded)";
    db.settings().gDBName = "EMPRESA";
    std::string given = "PROVIDER=SQLOLEDB;Server=(embedded);Database =EMPRESA;UId=EMPRESA;Pwd=EMPRESA; ";
    // With a non-empty string given, it is stored in gConnString exactly as passed, trailing blank
    // included, and the empty provider is filled with SQLOLEDB.
    db.OpenServerADODB(false, 3, given, false, false);
    EXPECT_EQ(db.settings().gProveedor, "SQLOLEDB");
    EXPECT_EQ(db.settings().gConnString, given);
    EXPECT_TRUE(db.openFlag());
    EXPECT_TRUE(db.isAdmin()) << "without the probe the session user counts as administrator";
}

// Pairs a session user with the isAdmin value that opening the company under that user must
// produce.
struct AdminCase {
    const char* user;
    bool admin;
};

class AdminProbe : public DbDllTest, public ::testing::WithParamInterface<AdminCase> {};

TEST_P(AdminProbe, ReadsTheUsersMark) {
    // The user must be set before the open, because the administrator probe runs during openMain
    // and reads the session user.
    session().UsuarioIngresado = GetParam().user;
    openMain(true);
    ASSERT_TRUE(DbPrincipal().openFlag());
    EXPECT_EQ(DbPrincipal().isAdmin(), GetParam().admin) << GetParam().user;
}

// The suite is instantiated once per case: three users must read as administrators and three must
// not.
INSTANTIATE_TEST_SUITE_P(Marks, AdminProbe,
                         ::testing::Values(AdminCase{"JEFE", true}, AdminCase{"RARO", true},
                                           AdminCase{"DECIMAL", true}, AdminCase{"CAJERO", false},
                                           AdminCase{"LETRA", false}, AdminCase{"NADIE", false}));

TEST_F(DbDllTest, AdminProbeWithoutUserTableKeepsTheFlag) {
    fx.dir.path();
    // A second database without TA_USUARIOS.
    ocnp::testing::execSql(fx.db("OTRA"), "CREATE TABLE X (A INT);");
    DB_Dll& db = DbPrincipal();
    // The flag is cleared first, so a false result below shows that the probe found no table and
    // left the flag alone, and the open still succeeded.
    db.setAdmin(false);
    db.settings().gServidor = "(embedded)";
    // The chained assignment makes the database name, login and password all "OTRA", the same
    // convention the embedded company uses.
    db.settings().gDBName = db.settings().gUsuario = db.settings().gUserPassWord = "OTRA";
    db.OpenServerADODB(false, 3, "", true, true);
    EXPECT_TRUE(db.openFlag());
    EXPECT_FALSE(db.isAdmin());
    // Silent opens make the user an administrator when the table exists.
    DB_Dll& stats = DbEstadisticas();
    stats.settings().gServidor = "(embedded)";
    stats.settings().gDBName = stats.settings().gUsuario = stats.settings().gUserPassWord = "EMPRESA";
    db.settings().gDBName = "EMPRESA";
    // The main instance is pointed back at EMPRESA, released and reopened through openMain before
    // the statistics instance opens.
    db.release();
    openMain(true);
    stats.OpenServerADODB(false, 3, "", true, false);
    EXPECT_TRUE(stats.openFlag());
    EXPECT_TRUE(stats.isAdmin());
}

// Answering Yes to the connection error runs the access dialog exactly once. Its handler checks
// that it received the failed name, fills in EMPRESA on the embedded server, and conectar retries
// the open.
TEST_F(DbDllTest, FailedOpenAsksAndYesRunsTheAccessDialogAgain) {
    int dialogs = 0;
    op.dialogs[AccessDialogModel::kName] = [&](ModalDialog& d) {
        // Handlers are keyed by dialog name and receive the generic ModalDialog, so they must cast
        // to the model they expect.
        auto& m = static_cast<AccessDialogModel&>(d);
        ++dialogs;
        EXPECT_EQ(m.TxtDbName, "NOEXISTE");
        m.TxtDbName = "EMPRESA";
        m.TxtServidor = "(embedded)";
        m.TxtUserId = "JEFE";
        m.conectar();
    };
    // Answers are consumed in order, one per question; this single kYes answers the connection
    // error box.
    op.answers = {kYes};
    auto& db = ocnp::testing::openEmbeddedCompany("NOEXISTE", true);
    ASSERT_GE(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].title, " Error de Conexion a Base de Datos");
    EXPECT_EQ(op.asked[0].style, 20);
    EXPECT_NE(op.asked[0].text.find(" Estado de Sql: "), std::string::npos);
    // The message carries the engine's SQL state and native code as reported for the database
    // named NOEXISTE.
    EXPECT_NE(op.asked[0].text.find("Codigo Nativo: 4060"), std::string::npos);
    EXPECT_NE(op.asked[0].text.find("(embedded)\\DOROVAV"), std::string::npos) << "names the server";
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(db.openFlag());
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.settings().gDBName, "EMPRESA");
    EXPECT_EQ(db.settings().gUsuario, "EMPRESA") << "the database name is also the login";
    EXPECT_TRUE(db.isAdmin()) << "JEFE is an administrator";
}

TEST_F(DbDllTest, FailedOpenAnsweredNoLeavesTheFlagFalse) {
    // Answering No skips the access dialog, so the flag stays false after exactly one question.
    op.answers = {kNo};
    auto& db = ocnp::testing::openEmbeddedCompany("NOEXISTE", true);
    EXPECT_FALSE(db.openFlag());
    EXPECT_EQ(op.asked.size(), 1u);
    // Silent opens ask nothing.
    op.asked.clear();
    DB_Dll& stats = DbEstadisticas();
    stats.settings().gServidor = "(embedded)";
    stats.settings().gDBName = stats.settings().gUsuario = stats.settings().gUserPassWord = "QD_ESTADISTICAS";
    // Opening a missing database with a last argument of false fails without asking the operator
    // anything.
    stats.OpenServerADODB(false, 3, "", true, false);
    EXPECT_FALSE(stats.openFlag());
    EXPECT_TRUE(op.asked.empty());
}

// A connection built on another reports through it, and never through the process-wide main instance.
TEST_F(DbDllTest, AFurtherConnectionReportsThroughTheMainItIsBuiltOn) {
    DB_Dll main;
    main.settings().gServidor = "PRINCIPAL";
    main.settings().gUsuario = "LOGIN_PRINCIPAL";
    // further is built from main, which is never opened. Its error text quotes main's server and
    // login, and its statement errors land on main's error list.
    DB_Dll further(main);
    further.settings().gServidor = "(embedded)";
    further.settings().gDBName = further.settings().gUsuario = further.settings().gUserPassWord = "NOEXISTE";
    op.answers = {kNo};
    further.OpenServerADODB(false, 3, "", true, true);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_NE(op.asked[0].text.find("por ejemplo : PRINCIPAL\\DOROVAV"), std::string::npos) << op.asked[0].text;
    EXPECT_NE(op.asked[0].text.find("usuario LOGIN_PRINCIPAL existe"), std::string::npos) << op.asked[0].text;

    further.settings().gDBName = further.settings().gUsuario = further.settings().gUserPassWord = "EMPRESA";
    further.OpenServerADODB(false, 3, "", false, false);
    ASSERT_TRUE(further.isOpen());
    // The ran member of the returned value reports whether the statement executed.
    EXPECT_FALSE(further.EjecutaConsultaSQL("SELECT * FROM NO_HAY").ran);
    ASSERT_FALSE(main.gCnn()->errors().empty()) << "the statement's failure goes to the main connection's list";
    EXPECT_NE(main.gCnn()->errors().item(0).description.find("NO_HAY"), std::string::npos);
    // hasConnection being false shows that nothing of further's work went through the process-wide
    // DbPrincipal.
    EXPECT_FALSE(DbPrincipal().hasConnection()) << "the process-wide instance is not involved";
}

TEST_F(DbDllTest, CancelledAccessDialogOpensNothing) {
    op.dialogs[AccessDialogModel::kName] = [](ModalDialog& d) { static_cast<AccessDialogModel&>(d).cancelar(); };
    DB_Dll& db = DbPrincipal();
    // A first argument of true shows the access dialog before connecting. Cancelling it leaves
    // both the flag and the connection closed.
    db.OpenServerADODB(true, 3, "", true, true);
    EXPECT_FALSE(db.openFlag());
    EXPECT_FALSE(db.isOpen());
}

TEST_F(DbDllTest, OracleEntryOfTheDialogMarksTheServer) {
    op.dialogs[AccessDialogModel::kName] = [](ModalDialog& d) {
        auto& m = static_cast<AccessDialogModel&>(d);
        m.TxtDbName = "XE";
        m.TxtServidor = "ORCL";
        // Selecting entry 1 takes the Oracle path in conectar: the Oracle provider is set and "#"
        // is appended to the server. The database name then serves as Data Source, login and
        // password.
        m.CboPlataformaDB = 1;
        m.conectar();
    };
    op.answers = {kNo}; // the Oracle open fails here: no driver
    DB_Dll& db = DbPrincipal();
    db.OpenServerADODB(true, 3, "", false, true);
    EXPECT_EQ(db.settings().gProveedor, "OraOLEDB.Oracle.1");
    EXPECT_EQ(db.settings().gServidor, "ORCL#");
    EXPECT_EQ(db.settings().gConnString, "Provider=OraOLEDB.Oracle.1;Data Source=XE;User Id=XE;Password=XE;");
}

TEST_F(DbDllTest, LookupsFindAndMissRows) {
    openMain();
    DB_Dll& db = DbPrincipal();
    RecordsetPtr rs;
    // The key " 07 " is padded with blanks and still matches the row with codigo 07. On a hit, the
    // recordset is handed back open on that row.
    EXPECT_TRUE(db.ExisteEnTabla("v_ta_unidadNegocio", " 07 ", "codigo", &rs, Variant(8), "", true));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->field("razon_social").value().toString(), "Sucursal Centro");
    db.CierraRecordset(rs);
    EXPECT_FALSE(db.ExisteEnTabla("v_ta_unidadNegocio", "99", "codigo", &rs, Variant(8), "", true));
    // On a miss the recordset still comes back open and at EOF, so the caller must close it either
    // way.
    EXPECT_EQ(rs->state(), kStateOpen) << "left open and empty for the caller";
    EXPECT_TRUE(rs->eof());
    db.CierraRecordset(rs);
    // With an empty key and column, the where clause passed in selects the rows instead.
    EXPECT_TRUE(db.ExisteEnTabla("v_ta_unidadNegocio", "", "", nullptr, Variant(8), " where codigo = '12'", true));
    // The value contains an apostrophe ("O'Brien"), so the lookup has to quote it correctly to
    // find the row.
    EXPECT_TRUE(db.ExisteEnTablaST("v_ta_unidadNegocio", "Sucursal O'Brien", "razon_social", nullptr, Variant(8)));

    Variant type("'");
    EXPECT_EQ(db.DatosTabla("v_ta_unidadNegocio", "12", "razon_social", "codigo", type).toString(),
              "Sucursal O'Brien");
    // The type argument is written back: passed in holding "'", it returns holding 8.
    EXPECT_EQ(type.toLong(), 8);
    Variant t8(8);
    Variant nullValue = db.DatosTabla("v_ta_unidadNegocio", "12", "importe", "codigo", t8);
    // A null column comes back as empty text rather than a null variant. A missing row (key 55)
    // also gives empty text, and neither case asks the operator anything.
    EXPECT_TRUE(nullValue.isString());
    EXPECT_EQ(nullValue.toString(), "") << "a null reads as empty text";
    EXPECT_EQ(db.DatosTabla("v_ta_unidadNegocio", "55", "razon_social", "codigo", t8).toString(), "");
    EXPECT_TRUE(op.asked.empty());
}

TEST_F(DbDllTest, LookupOfAMissingTableAsksAbortRetryIgnore) {
    openMain();
    op.answers = {kAbort};
    // A missing table makes ExisteEnTabla show one question titled "Aviso al Operador". Answered
    // Abort, the call returns false.
    EXPECT_FALSE(DbPrincipal().ExisteEnTabla("NO_HAY", "1", "x", nullptr, Variant(3)));
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].title, "Aviso al Operador");
    EXPECT_EQ(op.asked[0].style, 18);
    // DatosTabla: with IgnoraError nothing at all is shown (not even the failed open's own dialog) and
    // the result is empty text; without it the operator hears of the missing table.
    for (bool ignora : {true, false}) {
        SCOPED_TRACE(ignora ? "IgnoraError" : "no IgnoraError");
        op.asked.clear();
        Variant t(8);
        Variant v = DbPrincipal().DatosTabla("NO_HAY", "1", "x", "y", t, "", true, ignora);
        if (ignora) {
            EXPECT_TRUE(v.isString());
            EXPECT_EQ(v.toString(), "");
            // The streamed message is only built when the expectation fails, which means asked is
            // non-empty, so calling front() there is valid.
            EXPECT_TRUE(op.asked.empty()) << op.asked.front().title << ": " << op.asked.front().text;
        } else {
            EXPECT_FALSE(op.asked.empty());
        }
    }
}

TEST_F(DbDllTest, TheWordOracleInTheUsersTextsKeepsTheServerDialect) {
    // ORACLE_VENTAS is a file copy of EMPRESA, so it holds the same rows and accepts the same
    // style of login.
    std::filesystem::copy_file(fx.db("EMPRESA"), fx.db("ORACLE_VENTAS"));
    const struct {
        const char* database;
        const char* password;
    } cases[] = {{"EMPRESA", "Oracle2026"}, {"ORACLE_VENTAS", "ORACLE_VENTAS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.database) + " / " + c.password);
        // Each case resets the layer so the main instance is opened afresh with that case's
        // database name and password.
        resetDataAccess();
        DB_Dll& db = DbPrincipal();
        db.settings().gServidor = "(embedded)";
        db.settings().gDBName = db.settings().gUsuario = c.database;
        db.settings().gUserPassWord = c.password;
        db.OpenServerADODB(false, 3, "", true, false);
        ASSERT_TRUE(db.isOpen());

        // A result set opens on the statement as written (TOP stays TOP).
        RecordsetPtr rs;
        db.AbrirRecordset("SELECT TOP 1 codigo FROM v_ta_unidadNegocio ORDER BY codigo", rs);
        ASSERT_EQ(rs->state(), kStateOpen);
        EXPECT_EQ(rs->field(size_t{0}).value().toString(), "07");
        db.CierraRecordset(rs);

        // Statements run as statements, and a SELECT hands its rows back.
        std::string update = "UPDATE v_ta_unidadNegocio SET razon_social = 'Centro' WHERE codigo = '07'";
        long n = 0;
        // n receives the affected row count: 1 here, for the single row whose codigo is 07.
        db.EjecutaConsultaSQL(update, n);
        EXPECT_EQ(n, 1);
        EXPECT_TRUE(db.gCnn()->errors().empty());
        std::string select = "SELECT razon_social FROM v_ta_unidadNegocio WHERE codigo = '07'";
        RecordsetPtr rows;
        n = 0;
        // Passing &rows makes EjecutaConsultaSQL hand back the SELECT's result set, which already
        // shows the update made above.
        db.EjecutaConsultaSQL(select, n, &rows);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->field(size_t{0}).value().toString(), "Centro");
        EXPECT_TRUE(op.asked.empty());
    }
}

TEST_F(DbDllTest, MaximaAndMinima) {
    openMain();
    DB_Dll& db = DbPrincipal();
    // Article codes starting with "0" do not count as the largest; the re-run happens once.
    std::optional<std::string> cond;
    // cond receives the condition added on the second run. Codes whose first non-blank character
    // is '0' are excluded, which leaves 12 as the largest.
    EXPECT_DOUBLE_EQ(db.BuscaMaximo("V_MA_ARTICULOS", "idarticulo", std::nullopt, &cond).toDouble(), 12.0);
    ASSERT_TRUE(cond.has_value());
    EXPECT_EQ(*cond, " substring(ltrim(idarticulo),1,1)<>'0'");
    EXPECT_DOUBLE_EQ(db.BuscaMinimo("V_MA_ARTICULOS", "idarticulo").toDouble(), 12.0) << "' 12' sorts first";
    EXPECT_DOUBLE_EQ(db.BuscaUltimoCodigo("v_ta_unidadnegocio", "codigo", Variant(), "").toDouble(), 12.0);
}

TEST_F(DbDllTest, SchemaChecksAndAddField) {
    openMain();
    DB_Dll& db = DbPrincipal();
    // Table names match regardless of case and surrounding blanks ("my_table", " TA_USUARIOS "),
    // but a partial name such as "MY_TABL" must not match.
    EXPECT_TRUE(db.ExisteTablaDB("my_table"));
    EXPECT_TRUE(db.ExisteTablaDB(" TA_USUARIOS "));
    EXPECT_FALSE(db.ExisteTablaDB("MY_TABL"));
    EXPECT_TRUE(db.ExisteCampoDB("MY_TABLE", "nombre"));
    EXPECT_FALSE(db.ExisteCampoDB("MY_TABLE", "OTRO")) << "MY_TABLE must not match MY1TABLE";
    // VerCampoDB adds the missing money column IMPORTE with default "0". The insert below leaves
    // the column out and reads back 0.
    EXPECT_TRUE(db.VerCampoDB("MY_TABLE", "IMPORTE", true, "money", true, std::string("0")));
    EXPECT_TRUE(db.ExisteCampoDB("MY_TABLE", "IMPORTE"));
    EXPECT_TRUE(db.gCnn()->errors().empty());
    db.EjecutaConsultaSQL("INSERT INTO MY_TABLE (ID, NOMBRE) VALUES (1, 'a')");
    RecordsetPtr rs;
    db.AbrirRecordset("SELECT IMPORTE FROM MY_TABLE WHERE ID = 1", rs);
    ASSERT_FALSE(rs->eof());
    EXPECT_DOUBLE_EQ(rs->field("IMPORTE").value().toDouble(), 0.0) << "the default applies";
    db.CierraRecordset(rs);
}

// Reading ahead: a statement that fails asks nothing and leaves no error behind for the
// next statement's caller; one that works gives its rows, through the same rewriting as AbrirRecordset.
TEST_F(DbDllTest, QuietOpenAsksNothingAndLeavesNoErrorBehind) {
    openMain();
    DB_Dll& db = DbPrincipal();
    RecordsetPtr rs;
    // A failed statement returns false, leaves rs allocated but closed, and clears the
    // connection's error list.
    EXPECT_FALSE(db.openQuietly("SELECT * FROM NO_HAY", rs));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->state(), kStateClosed);
    EXPECT_TRUE(db.gCnn()->errors().empty());
    EXPECT_TRUE(op.asked.empty()) << "nothing is shown to the operator";

    db.EjecutaConsultaSQL("INSERT INTO MY_TABLE (ID, NOMBRE) VALUES (7, 'siete')");
    // A TOP clause and a with(nolock) hint are both accepted here, and the row inserted just
    // before is read back.
    EXPECT_TRUE(db.openQuietly("SELECT TOP 1 NOMBRE FROM MY_TABLE with(nolock) WHERE ID = 7", rs));
    ASSERT_EQ(rs->state(), kStateOpen);
    EXPECT_EQ(rs->field("NOMBRE").value().toString(), "siete");
    // The same result set can be opened again: the open one is closed first.
    EXPECT_TRUE(db.openQuietly("SELECT COUNT(*) FROM MY_TABLE", rs));
    EXPECT_EQ(rs->field(size_t{0}).value().toLong(), 1);
    db.CierraRecordset(rs);

    db.release();
    // After release there is no connection: openQuietly returns false without trying the
    // statement, and still asks nothing.
    EXPECT_FALSE(db.openQuietly("SELECT COUNT(*) FROM MY_TABLE", rs)) << "no connection, no attempt";
    EXPECT_TRUE(op.asked.empty());
}

TEST_F(DbDllTest, RejectedStatementStaysOnTheErrorList) {
    openMain();
    DB_Dll& db = DbPrincipal();
    // Unlike the lookups, EjecutaConsultaSQL shows nothing on failure; the record stays on the
    // connection's list for the caller to inspect. Native 208 is the missing-table number.
    db.EjecutaConsultaSQL("INSERT INTO NO_HAY (A) VALUES (1)");
    ASSERT_FALSE(db.gCnn()->errors().empty());
    EXPECT_EQ(db.gCnn()->errors().item(0).nativeError, 208);
    EXPECT_TRUE(op.asked.empty()) << "nothing is shown to the operator";
    // A statement the translator cannot read is reported the same way, never a crash.
    db.EjecutaConsultaSQL("UPDATE MY_TABLE SET NOMBRE = 'sin cerrar");
    EXPECT_FALSE(db.gCnn()->errors().empty());
}

TEST_F(DbDllTest, ScriptCommitsOrRollsBackAndRecordsTheFailure) {
    openMain();
    session().UsuarioIngresado = "JEFE";
    bool failed = true;
    long native = -1;
    std::string script, text;
    // The four entries give a script with two statements: "" and "  " add nothing to it. All the
    // statements run inside one transaction.
    GActualizarDatoScript(DbPrincipal(),
                          {"INSERT INTO MY_TABLE (ID, NOMBRE) VALUES (10, 'diez')", "",
                           "INSERT INTO MY_TABLE (ID, NOMBRE) VALUES (11, 'once')", "  "},
                          failed, native, false, false, script, text, true);
    EXPECT_FALSE(failed);
    EXPECT_EQ(native, 0);
    // The script text begins with "BEGIN TRANSACTION " and three \r characters, then each
    // non-blank statement followed by a single \r.
    EXPECT_EQ(script, "BEGIN TRANSACTION \r\r\rINSERT INTO MY_TABLE (ID, NOMBRE) VALUES (10, 'diez')\rINSERT INTO "
                      "MY_TABLE (ID, NOMBRE) VALUES (11, 'once')\r");
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM MY_TABLE"), 2);

    // The second statement repeats a key: nothing of the script stays, AUX_ERR gets the row.
    GActualizarDatoScript(DbPrincipal(),
                          {"INSERT INTO MY_TABLE (ID, NOMBRE) VALUES (12, 'doce')",
                           "INSERT INTO MY_TABLE (ID, NOMBRE) VALUES (10, 'otra vez')"},
                          failed, native, false, false, script, text, true);
    EXPECT_TRUE(failed);
    EXPECT_EQ(native, 2627);
    // Row 12 is gone as well: the whole script was rolled back, not just the statement that
    // failed.
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM MY_TABLE"), 2);
    // On failure one AUX_ERR row records the native number 2627 and the session user set above.
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM AUX_ERR WHERE Error = 2627 AND Usuario = 'JEFE'"), 1);
    ASSERT_FALSE(op.asked.empty());
    EXPECT_EQ(op.asked.back().title, "Aviso al Operador!");
    // Without the quiet flag, text starts with the native number followed by " : ".
    EXPECT_EQ(text.substr(0, 7), "2627 : ");

    // Quiet about duplicates: no message, description only, AUX_ERR row with an empty description.
    op.asked.clear();
    GActualizarDatoScript(DbPrincipal(), {"INSERT INTO MY_TABLE (ID, NOMBRE) VALUES (10, 'y otra')"}, failed,
                          native, true, false, script, text, true);
    // With the fourth argument true, the duplicate still fails, but no message is shown, text
    // lacks the "2627 : " prefix, and the AUX_ERR row gets an empty Descripcion.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(text.find("2627 : "), std::string::npos);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM AUX_ERR WHERE Descripcion = ''"), 1);

    // Only blanks: nothing sent, success.
    GActualizarDatoScript(DbPrincipal(), {"", "   "}, failed, native, false, false, script, text, true);
    // A script of only blank entries sends nothing and reports success with native 0.
    EXPECT_FALSE(failed);
    EXPECT_EQ(native, 0);
}

TEST_F(DbDllTest, GrabaErrorAuxWritesThroughAnUpdatableResultSet) {
    openMain();
    session().UsuarioIngresado = "CAJERO";
    std::string proceso;
    // proceso is passed in empty and comes back filled with "ocnp", the same value that is written
    // to the Proceso column.
    GrabaErrorAux(DbPrincipal(), "SELECT 1", proceso, 547, std::string(300, 'x'));
    EXPECT_EQ(proceso, "ocnp");
    RecordsetPtr rs;
    DbPrincipal().AbrirRecordset("SELECT Proceso, Error, Descripcion, sql, PC, Usuario, fecha FROM AUX_ERR", rs);
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("Proceso").value().toString(), "ocnp");
    EXPECT_EQ(rs->field("Error").value().toLong(), 547);
    // The 300-character description is cut to 250 characters before it is stored.
    EXPECT_EQ(rs->field("Descripcion").value().toString().size(), 250u);
    EXPECT_EQ(rs->field("sql").value().toString(), "SELECT 1");
    EXPECT_EQ(rs->field("PC").value().toString(), outside::Workstation::machineName());
    EXPECT_EQ(rs->field("Usuario").value().toString(), "CAJERO");
    // fecha is written as 14 characters, for example 05/03/24 14:07.
    EXPECT_EQ(rs->field("fecha").value().toString().size(), 14u) << "dd/mm/yy hh:mm";
    DbPrincipal().CierraRecordset(rs);
}

TEST_F(DbDllTest, AdminMarkerNeverReachesTheDatabase) {
    openMain();
    DB_Dll& db = DbPrincipal();
    // The "@admin_" prefix is removed before the statement reaches the engine, so the row lands in
    // MY_TABLE with no error.
    db.EjecutaConsultaSQL("INSERT INTO @admin_MY_TABLE (ID, NOMBRE) VALUES (5, 'x')");
    EXPECT_TRUE(db.gCnn()->errors().empty());
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM MY_TABLE WHERE ID = 5"), 1);
}

TEST_F(DbDllTest, CierraRecordsetCancelsAPendingEdit) {
    openMain();
    DB_Dll& db = DbPrincipal();
    RecordsetPtr rs;
    db.AbrirRecordset("SELECT * FROM MY_TABLE", rs, nullptr, kOpenDynamic, kLockOptimistic);
    // addNew starts a pending row that is never saved; CierraRecordset must cancel it rather than
    // write it.
    rs->addNew();
    rs->field("ID") = Variant(77);
    db.CierraRecordset(rs);
    EXPECT_EQ(rs->state(), kStateClosed);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM MY_TABLE WHERE ID = 77"), 0);
    // A second close on an already closed recordset does nothing and asks the operator nothing.
    db.CierraRecordset(rs); // already closed: nothing happens
    EXPECT_TRUE(op.asked.empty());
}

} // namespace
