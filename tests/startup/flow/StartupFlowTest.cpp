// Start-up against the embedded demo databases: configuration, settings, audit trail, login, the
// access log and the whole connection sequence, with the operator and the process end scripted.
#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/ProgramFiles.h"
#include "base/Clock.h"
#include "base/Cp1252.h"
#include "base/Process.h"
#include "base/Regional.h"
#include "base/Session.h"
#include "config/Config.h"
#include "config/TimingLog.h"
#include "data/common/EngineText.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/DemoFixture.h"
#include "outside/Utility.h"
#include "startup/AccessLog.h"
#include "startup/Audit.h"
#include "startup/Login.h"
#include "startup/Startup.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

using namespace ocnp;
using namespace ocnp::config;
using namespace ocnp::startup;
using data::DbPrincipal;
using ocnp::testing::execSql;
using ocnp::testing::RecordingProcess;
using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;

namespace {

// The fixed wall-clock instant that every test runs at; the demo databases are built for its day,
// the manual clock starts at it, and the access-log times written later are this instant formatted
// day first with a two-digit year, then hours and minutes.
const DateTime kToday = DateTime::fromCivilOrThrow(2026, 12, 8, 10, 30, 0);

// Each test gets a fresh temporary folder holding the demo databases, a manual clock, a scripted
// operator that answers dialogs and messages, and a recorder for process exits, so a start-up that
// ends the process can be observed instead of ending the test run.
class StartupFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the configuration cache left over from an earlier test before the databases are
        // rebuilt, so no cached key from another folder is read here.
        cfgCacheReset();
        demo::DemoOptions o;
        o.today = kToday.date();
        // Builds the demo databases in the test's own folder for the same day the manual clock
        // reports, so stored dates and the clock agree.
        ocnp::testing::startOnDemoDatabases(dir.str(), o);
        // From here on every time the code reads comes from the manual clock, which a test moves
        // forward only with advanceMs.
        setClock(&manual);
        // The sites' regional settings (day first), whatever this machine's are: dates travel as text.
        Regional r;
        // Day-first order with a slash is pinned so the expected date texts, such as the access
        // log's entry and exit times, do not depend on the machine running the tests.
        r.dateOrder = DateOrder::DMY;
        r.dateSep = '/';
        Regional::set(r);
    }
    // Undoes SetUp's process-wide settings, with the data layer first, so the next test starts
    // with no open connection, the real clock and the machine's own regional settings.
    void TearDown() override {
        data::resetDataAccess();
        setClock(nullptr);
        Regional::reset();
    }

    // Opens the embedded company database through the data layer; the assertion stops the test at
    // once if it could not be opened, since every later query would fail.
    void openCompany() {
        auto& db = ocnp::testing::openEmbeddedCompany("EMPRESA", false);
        ASSERT_TRUE(db.isOpen());
    }

    std::string scalar(const std::string& sql) {
        data::RecordsetPtr rs;
        DbPrincipal().AbrirRecordset(sql, rs);
        // Only the first row and column are read, so callers write queries that return one value,
        // such as a COUNT or a single field filtered by Id.
        std::string v = rs->eof() ? "<none>" : rs->field(size_t{0}).value().toString();
        DbPrincipal().CierraRecordset(rs);
        return v;
    }

    // Collects the labels of the timing log's performance lines in file order; lines without the "
    // | PERF | " separator are skipped.
    std::vector<std::string> timingLabels() {
        std::ifstream f(dir.file(fileName(ProgramFile::TimingLog)), std::ios::binary);
        std::vector<std::string> labels;
        std::string line;
        while (std::getline(f, line)) {
            // The separator is ten characters long, so the label starts ten characters after it:
            // for a line "... | PERF | VerificaConexion inicio | 12" the label is
            // "VerificaConexion inicio"; a label with no further separator runs to the end of the
            // line.
            auto a = line.find(" | PERF | ");
            if (a == std::string::npos) continue;
            auto rest = line.substr(a + 10);
            labels.push_back(rest.substr(0, rest.find(" | ")));
        }
        return labels;
    }

    // Declared before dataDir on purpose: members are built in declaration order, and the
    // environment variable below takes this folder's path.
    TempDir dir;
    // Points the program's data folder at the temporary folder for the test's lifetime, so the
    // timing log, QDERR.LOG and the lookup catalogue are written there.
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};
    ManualClock manual{kToday};
    ScriptedOperator op;
    RecordingProcess process;
};

// Reads and writes of configuration keys, including trimming, case of keys, group matching, update
// in place, delete and a key containing an apostrophe.
TEST_F(StartupFlow, ConfigurationReadsAndWrites) {
    openCompany();
    std::string aux;
    // A key that is found returns its stored value; a key that is missing returns a single blank
    // and leaves the auxiliary text empty, as the later checks show.
    EXPECT_EQ(Cfg(DbPrincipal(), "CantidadDecimales", aux), "2");
    EXPECT_EQ(Cfg(DbPrincipal(), "RazonSocial", aux, "EMPRESA"), "Empresa Demo S.A.");
    EXPECT_EQ(Cfg(DbPrincipal(), "RazonSocial", aux), "Empresa Demo S.A.") << "group DATOS finds the key in any group";
    // Naming a group other than the one the key is stored under finds nothing and gives the single
    // blank.
    EXPECT_EQ(Cfg(DbPrincipal(), "RazonSocial", aux, "OTRO"), " ") << "another group must match exactly";
    EXPECT_EQ(Cfg(DbPrincipal(), "NoExiste", aux), " ");
    EXPECT_EQ(aux, "");

    // Both the value and the auxiliary text are trimmed on saving: "  valor  " reads back as
    // "valor" and " aux " as "aux".
    GrabaDfg(DbPrincipal(), "NuevaClave", Variant("  valor  "), " aux ", false, "DATOS", true, false);
    EXPECT_EQ(Cfg(DbPrincipal(), "NUEVACLAVE", aux), "valor");
    EXPECT_EQ(aux, "aux");
    // The key is stored upper-cased, so a lookup written in lower case still returns the stored
    // name "NUEVACLAVE".
    EXPECT_EQ(scalar("SELECT CLAVE FROM TA_CONFIGURACION WHERE CLAVE = 'nuevaclave'"), "NUEVACLAVE");
    // Saving an existing key again must not add a second row, so the count stays at one.
    GrabaDfg(DbPrincipal(), "NuevaClave", Variant("otro"), "", false, "DATOS", false, false);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TA_CONFIGURACION WHERE CLAVE = 'NUEVACLAVE'"), "1") << "updated in place";
    // With the final flag set and the row present, the row is removed and the count drops to zero.
    GrabaDfg(DbPrincipal(), "NuevaClave", Variant(""), "", false, "DATOS", false, true);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TA_CONFIGURACION WHERE CLAVE = 'NUEVACLAVE'"), "0") << "deleted";
    // With the delete flag and no row, a row is added.
    GrabaDfg(DbPrincipal(), "OtraClave", Variant("x"), "", false, "DATOS", false, true);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TA_CONFIGURACION WHERE CLAVE = 'OTRACLAVE'"), "1");
    // A key with an apostrophe is a literal, not SQL.
    GrabaDfg(DbPrincipal(), "Clave'X", Variant("1"), "", false, "DATOS", true, false);
    EXPECT_EQ(Cfg(DbPrincipal(), "Clave'X", aux), "1");
    EXPECT_TRUE(op.asked.empty());
}

// THEME is given a value even when saved empty, and cache keys are normalised so spacing and
// letter case do not make two entries.
TEST_F(StartupFlow, ThemeAndCacheKeys) {
    openCompany();
    std::string aux;
    // Saved with an empty value, THEME reads back as "1".
    GrabaDfg(DbPrincipal(), "THEME", Variant(""), "", false, "DATOS", true, true);
    EXPECT_EQ(Cfg(DbPrincipal(), "theme", aux), "1");
    // Surrounding blanks and letter case are ignored when the cache key is built, so " theme
    // "/"datos" and "THEME"/"DATOS" give the same key.
    EXPECT_EQ(CfgCacheClave(" theme ", "datos"), CfgCacheClave("THEME", "DATOS"));
    EXPECT_FALSE(CfgCacheHabilitada()) << "this program reads every key from the database";

    // The cache, as the suite's sales programs use it.
    setCfgCacheEnabledForTests(true);
    // Preloading reads the configuration table into the cache; more than five keys are expected
    // from the demo data.
    CfgCachePrecargarConfiguracion(DbPrincipal(), false);
    EXPECT_TRUE(cfgCacheLoaded());
    size_t n = cfgCacheSize();
    EXPECT_GT(n, 5u);
    std::string v;
    EXPECT_TRUE(CfgCacheLeer("cantidaddecimales", v, aux, "DATOS"));
    EXPECT_EQ(v, "2");
    // Empty key and group remove every entry and mark the cache as not loaded, leaving its size at
    // zero.
    CfgCacheQuitar("", "");
    EXPECT_FALSE(cfgCacheLoaded());
    EXPECT_EQ(cfgCacheSize(), 0u);
    // Turned off again so the rest of this process reads keys from the database, as the assertion
    // above expects of the program.
    setCfgCacheEnabledForTests(false);
}

// Loading the most used settings repairs a background and text colour that are equal, and reads
// yes/no switches where "Si" in any case means yes.
TEST_F(StartupFlow, CompanySettingsRepairClashingColours) {
    openCompany();
    // Both colours set to the same value make the text unreadable, which is the clash the settings
    // load must repair.
    DbPrincipal().EjecutaConsultaSQL("UPDATE TA_CONFIGURACION SET VALOR = '255' WHERE CLAVE IN ('CFONDO', 'CLETRA')");
    DbPrincipal().EjecutaConsultaSQL("UPDATE TA_CONFIGURACION SET VALOR = 'Si' WHERE CLAVE = 'SS_CONFIDENCIALIDAD'");
    DbPrincipal().EjecutaConsultaSQL("UPDATE TA_CONFIGURACION SET VALOR = ' SI' WHERE CLAVE = 'UTILIZARFECHADIA'");
    CfgMasUsadas(DbPrincipal());
    EXPECT_EQ(session().TablaConfiguracion, "ta_configuracion");
    EXPECT_EQ(session().CantidadDecimales, "2");
    EXPECT_EQ(session().TituloClientes, "Clientes");
    EXPECT_TRUE(session().SS_CONFIDENCIALIDAD);
    EXPECT_FALSE(session().UTILIZARFECHADIA) << "a leading blank does not turn it on";
    // After the repair, the background and text colours stored in the table are the two values
    // checked here, different from each other.
    EXPECT_EQ(scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'CFONDO'"), "16774118");
    EXPECT_EQ(scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'CLETRA'"), "0");
}

// An audit row is written with over-long values cut to their column sizes and the process name
// made from the program and its extra parameter.
TEST_F(StartupFlow, AuditRow) {
    openCompany();
    session().UsuarioIngresado = "ADMIN";
    session().ParametroAdicional = "X1";
    std::string complemento;
    // A 300-character description and a 20-digit account are passed so the truncation to the
    // column widths can be seen in the stored row.
    RegistraAccionComprobante(DbPrincipal(), "NCFPX", "0001000001234A", complemento, true, false, false,
                              std::string(300, 'd'), "12345678901234567890", false);
    EXPECT_EQ(complemento, "0");
    data::RecordsetPtr rs;
    DbPrincipal().AbrirRecordset("SELECT * FROM V_MV_CPTEACCIONES", rs);
    ASSERT_FALSE(rs->eof());
    // "NCFPX" is stored as its first four characters, "NCFP".
    EXPECT_EQ(rs->field("TC").value().toString(), "NCFP");
    EXPECT_EQ(rs->field("Tipo_accion").value().toString(), "A");
    // The 300-character description is cut to 255 characters in SYSTEMUSER.
    EXPECT_EQ(rs->field("SYSTEMUSER").value().toString().size(), 255u);
    // The 20-digit account keeps its first 15 digits.
    EXPECT_EQ(rs->field("Cuenta").value().toString(), "123456789012345");
    // The process name is the program name followed by the session's ParametroAdicional "X1".
    EXPECT_EQ(rs->field("Proceso").value().toString(), "ocnp X1");
    EXPECT_EQ(rs->field("FECHAHORA").value().toDate(), kToday);
    DbPrincipal().CierraRecordset(rs);
    // The statement itself, for a failed login.
    EXPECT_EQ(auditStatement("", "", "0", true, false, "Intento de inicio de sesion fallido", "", false, kToday)
                  .substr(0, 32),
              " INSERT INTO V_MV_CPTEACCIONES (");
}

// The audit row's date is the server's day whatever the workstation's regional date order and
// separator: every session reads dates day first, so a month-first or year-first text names another day.
TEST_F(StartupFlow, AuditDateMeansTheSameDayUnderEveryRegionalSetting) {
    openCompany();
    // Each region changes only date order and separator; the audit row must still carry the same
    // day as kToday.
    const struct {
        const char* name;
        DateOrder order;
        char sep;
    } regions[] = {
        {"es_AR", DateOrder::DMY, '/'}, {"en_US", DateOrder::MDY, '/'}, {"en_CA", DateOrder::YMD, '-'},
        {"de_DE", DateOrder::DMY, '.'}, {"ja_JP", DateOrder::YMD, '/'},
    };
    // Every region writes one row and reads it back; the table is emptied first so only that
    // region's row is read.
    for (const auto& region : regions) {
        SCOPED_TRACE(region.name);
        Regional r;
        r.dateOrder = region.order;
        r.dateSep = region.sep;
        Regional::set(r);
        DbPrincipal().EjecutaConsultaSQL("DELETE FROM V_MV_CPTEACCIONES");
        std::string complemento;
        RegistraAccionComprobante(DbPrincipal(), "FP", "000100000001A", complemento, true, false, false,
                                  "alta", "C1", false);
        data::RecordsetPtr rs;
        DbPrincipal().AbrirRecordset("SELECT FECHAHORA FROM V_MV_CPTEACCIONES", rs);
        ASSERT_FALSE(rs->eof()) << "the row was dropped";
        EXPECT_EQ(rs->field("FECHAHORA").value().toDate(), kToday);
        DbPrincipal().CierraRecordset(rs);
    }
    EXPECT_TRUE(op.asked.empty());
}

// One login attempt: the name and password typed, whether the check accepts them and whether the
// administrator mark is set afterwards.
struct LoginCase {
    const char* user;
    const char* password;
    bool valid;
    bool admin;
};

// Runs the same check for each LoginCase with the fixture's databases, clock and scripted
// operator.
class UsuarioValidoCases : public StartupFlow, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(UsuarioValidoCases, ChecksTheUserTable) {
    openCompany();
    // The mark is cleared first so that any administrator flag seen afterwards was set by the
    // check itself.
    DbPrincipal().setAdmin(false);
    const auto& c = GetParam();
    EXPECT_EQ(UsuarioValido(DbPrincipal(), c.user, c.password), c.valid) << c.user << " / " << c.password;
    EXPECT_EQ(DbPrincipal().isAdmin(), c.admin) << c.user;
}

// Case is ignored for name and password, an apostrophe is kept as a literal, a user of another
// system is refused, and the database login name is accepted with any password.
INSTANTIATE_TEST_SUITE_P(Users, UsuarioValidoCases,
                         ::testing::Values(LoginCase{"ADMIN", "admin", true, true},
                                           LoginCase{"admin", "ADMIN", true, true}, // case ignored
                                           LoginCase{"VENTAS", "Ventas2026", true, false},
                                           LoginCase{"VENTAS", "otra", false, false},
                                           LoginCase{"D'ANGELO", "clave'1", true, false},
                                           LoginCase{"CONTADOR", "conta", false, false}, // another system
                                           LoginCase{"NADIE", "", false, false},
                                           LoginCase{"empresa", "cualquiera", true, false})); // the db login

// A password given as the marker "* *" means a trusted start: the stored password is read for the
// user and accepted without asking the operator.
TEST_F(StartupFlow, TrustedStartTakesTheStoredPassword) {
    openCompany();
    session().UsuarioIngresado = "VENTAS";
    // The marker is replaced by the stored password of VENTAS, which the next assertions check.
    session().PasswordIngresada = "* *";
    double t = 0;
    EXPECT_EQ(loginStep(DbPrincipal(), t), LoginOutcome::Valid);
    EXPECT_EQ(session().PasswordIngresada, "Ventas2026");
    EXPECT_TRUE(op.asked.empty());
}

// A trusted start reads the user table twice, each read under its own condition: any system's first row
// of the name as given (the stored password), and this system's first row of the name trimmed (the check,
// which also sets the administrator mark). Read in one statement, each still takes its own row.
TEST_F(StartupFlow, TrustedStartTakesEachReadsOwnRow) {
    // Builds an INSERT for a user row whose password is stored enciphered; apostrophes in the
    // enciphered text are doubled so they stay inside the SQL literal.
    auto userRow = [](const std::string& name, const std::string& sistema, const std::string& password, int admin) {
        return "INSERT INTO TA_USUARIOS (NOMBRE, SISTEMA, Password, Administrador, NombreCompleto) VALUES ('" + name +
               "', '" + sistema + "', '" + outside::replaceAll(outside::encipher(password), "'", "''") + "', " +
               std::to_string(admin) + ", '" + name + "');";
    };
    // Written straight into the database file before the company is opened: DOBLE has one row per
    // system, AJENO only another system's row, and PROPIO only this system's.
    execSql(dir.file("EMPRESA.db"), userRow("DOBLE", "CONTA", "de-otro", 1) + userRow("DOBLE", "OSKA", "propia", 0) +
                                        userRow("AJENO", "CONTA", "ajena", 1) + userRow("PROPIO", "OSKA", "propia", 1));
    const struct {
        const char* user;
        bool valid;
        const char* password; // PasswordIngresada once the stored password was read
        bool admin;
    } cases[] = {
        {"PROPIO", true, "propia", true},
        {"propio", true, "propia", true},   // the server compares names ignoring case
        {"DOBLE", false, "de-otro", false}, // the other system's row gives the password, this one's is checked
        {"AJENO", false, "ajena", false},   // only another system's row: its password, nothing to check it against
        {"NADIE", false, "* *", false},     // no row: the marker stays
        {"  PROPIO", false, "* *", true},   // the blanks: no stored password, but the check finds the row
    };
    // Opened once after the rows are written, so all cases see them.
    openCompany();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        session().UsuarioIngresado = c.user;
        // Every case starts as a trusted start with the admin mark cleared and no earlier
        // questions or exits recorded.
        session().PasswordIngresada = "* *";
        DbPrincipal().setAdmin(false);
        op.asked.clear();
        process.codes.clear();
        std::string passwordShown;
        bool adminShown = false;
        // When the check fails the access dialog opens; the handler records the password the
        // dialog holds and the admin mark at that moment, then cancels, which ends the process.
        op.dialogs[AccessDialogModel::kName] = [&](ModalDialog& d) {
            auto& m = static_cast<AccessDialogModel&>(d);
            passwordShown = m.TxtUserPassword;
            adminShown = DbPrincipal().isAdmin();
            m.cancelar();
        };
        double t = 0;
        // An accepted case must ask nothing and leave the stored password and the admin mark; the
        // refused cases below are checked through what the dialog showed instead.
        if (c.valid) {
            EXPECT_EQ(loginStep(DbPrincipal(), t), LoginOutcome::Valid);
            EXPECT_TRUE(op.asked.empty());
            EXPECT_EQ(session().PasswordIngresada, c.password);
            EXPECT_EQ(DbPrincipal().isAdmin(), c.admin);
            continue;
        }
        // Cancelling the dialog ends start-up, which the recording process turns into a
        // ProcessEnded exception.
        EXPECT_THROW(loginStep(DbPrincipal(), t), ProcessEnded);
        ASSERT_FALSE(op.asked.empty());
        EXPECT_EQ(op.asked.front().text, "El usuario o clave en la base de datos es incorrecto!\r\nIntentelo nuevamente");
        EXPECT_EQ(passwordShown, c.password);
        EXPECT_EQ(adminShown, c.admin);
    }
}

// A trusted start's check reads the operator's task on the menu with the user table; the access row
// then records what the task's own read would have found. Where that one statement is refused, the
// user table's two reads and then the task's read run each on its own.
TEST_F(StartupFlow, TheTaskReadWithTheCheckIsTheOneTheAccessRowWouldRead) {
    // Each case changes the company database before start-up, checks whether the task came with
    // the login check, and compares the access row written with it to the one written without it.
    const struct {
        const char* what;
        const char* user;
        const char* change; // on the company database before the start
        const char* undo;
        bool readAhead;    // the task came with the check
        const char* tarea; // the access row's (nullptr: whichever the task's own read finds)
        size_t errorsShown; // by the task's own read, once for each of the two rows recorded
    } cases[] = {
        {"a task that runs the program", "ADMIN", "", "", true, "EXPORTACION DE ORDENES DE COMPRA", 0},
        {"none that runs it, the usual login", "VENTAS", "", "", true, "OCNP", 0},
        {"a task without a name", "ADMIN", "UPDATE TA_MENU SET Nombre = NULL WHERE Clave = '0101'",
         "UPDATE TA_MENU SET Nombre = 'Exportacion de Ordenes de Compra' WHERE Clave = '0101'", true, "", 0},
        {"two that run it: the first", "ADMIN",
         "INSERT INTO TA_MENU (Clave, Proceso, Nombre, Orden) VALUES ('0100', 'C:\\OSKA\\OCNP.EXE /X', 'Otra', 0);"
         "INSERT INTO TA_TAREAS (USUARIO, TAREA) VALUES ('ADMIN', '0100')",
         "DELETE FROM TA_MENU WHERE Clave = '0100'; DELETE FROM TA_TAREAS WHERE TAREA = '0100'", true, nullptr, 0},
        // The refused statement says nothing; the task's own read says what it says on its own.
        {"the menu table missing: the one statement refused", "ADMIN", "ALTER TABLE TA_MENU RENAME TO TA_MENU_OTRA",
         "ALTER TABLE TA_MENU_OTRA RENAME TO TA_MENU", false, "OCNP", 2},
    };
    const std::string file = dir.file("EMPRESA.db");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty change string means the demo data is used as it is.
        if (*c.change) execSql(file, c.change);
        openCompany();
        session().UsuarioIngresado = c.user;
        session().PasswordIngresada = "* *";
        op.asked.clear();
        double t = 0;
        // loginStep fills this only when the task was read together with the user check; when the
        // one statement is refused it stays empty.
        std::optional<TaskReadAhead> task;
        EXPECT_EQ(loginStep(DbPrincipal(), t, &task), LoginOutcome::Valid);
        EXPECT_NE(session().PasswordIngresada, "* *") << "the stored password was read";
        EXPECT_EQ(task.has_value(), c.readAhead);
        // Writes an access row using the given read-ahead task, or none, and returns the Tarea
        // stored in the row just written.
        const auto recorded = [&](const std::optional<TaskReadAhead>& ahead) {
            RegistraIngresoTarea(DbPrincipal(), "", ahead);
            return scalar("SELECT Tarea FROM Control_Acceso WHERE Id = " + std::to_string(session().IdControlAcceso));
        };
        // Both rows are written in the same session, first with the task from the check and then
        // with the task's own read, so any difference comes only from how the task was read.
        const std::string withTheCheck = recorded(task);
        const std::string onItsOwn = recorded(std::nullopt);
        EXPECT_EQ(withTheCheck, onItsOwn);
        if (c.tarea) {
            EXPECT_EQ(withTheCheck, c.tarea);
        }
        EXPECT_EQ(op.asked.size(), c.errorsShown);
        // Every error shown must name the menu table, the table missing in the last case.
        for (const auto& a : op.asked) EXPECT_NE(a.text.find("«TA_MENU»"), std::string::npos) << a.text;
        // The data layer is reset before the change is undone on the file, so the next case opens
        // the database afresh.
        data::resetDataAccess();
        if (*c.undo) execSql(file, c.undo);
    }
}

// A task read for another user (the dialog changed it) or another program is not the access row's.
TEST_F(StartupFlow, ATaskReadForAnotherUserOrProgramIsReadAgain) {
    openCompany();
    session().UsuarioIngresado = "ADMIN";
    // Two read-ahead tasks that do not match the session's ADMIN and this program: one for VENTAS,
    // one for program OTRO; each row still gets ADMIN's own task.
    for (const TaskReadAhead& other : {TaskReadAhead{"VENTAS", "OCNP", "Ajena"}, TaskReadAhead{"ADMIN", "OTRO", "Ajena"}}) {
        RegistraIngresoTarea(DbPrincipal(), "", other);
        EXPECT_EQ(scalar("SELECT Tarea FROM Control_Acceso WHERE Id = " + std::to_string(session().IdControlAcceso)),
                  "EXPORTACION DE ORDENES DE COMPRA");
    }
}

// A wrong password followed by three wrong answers in the access dialog ends start-up with the
// start-up exit code and three failed-login audit rows.
TEST_F(StartupFlow, ThreeFailedAttemptsEndTheProcess) {
    openCompany();
    session().UsuarioIngresado = "VENTAS";
    session().PasswordIngresada = "mal";
    int shown = 0;
    // Each time the dialog opens it must name the company database; the handler answers with
    // another wrong password and connects.
    op.dialogs[AccessDialogModel::kName] = [&](ModalDialog& d) {
        auto& m = static_cast<AccessDialogModel&>(d);
        ++shown;
        EXPECT_EQ(m.TxtDbName, "EMPRESA");
        m.TxtUserPassword = "sigue-mal";
        m.conectar();
    };
    double t = 0;
    // The loop of dialogs ends in a process end, not in a return, once the attempts run out.
    EXPECT_THROW(loginStep(DbPrincipal(), t), ProcessEnded);
    EXPECT_EQ(process.codes, std::vector<int>{kExitStartup});
    EXPECT_EQ(shown, 3);
    // Only messages are kept, as title and first twenty characters of the text, so the checks do
    // not depend on the full wording.
    std::vector<std::string> titles;
    for (const auto& a : op.asked)
        if (a.kind == "message") titles.push_back(a.title + "|" + a.text.substr(0, 20));
    // Five messages are expected in all; the first, the second and the last, the one about too
    // many attempts, are checked.
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ(titles[0], "Atencion!|El usuario o clave e");
    EXPECT_EQ(titles[1], "Atencion|Usuario o Clave inco");
    EXPECT_EQ(titles[4], "Atencion!|Demasiados intentos ");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM V_MV_CPTEACCIONES WHERE SYSTEMUSER = 'Intento de inicio de sesion fallido'"),
              "3");
}

// Cancelling the dialog ends start-up, while naming another database in it returns Reconnect with
// the connection settings pointing at that database.
TEST_F(StartupFlow, CancelledDialogEndsAndAnotherDatabaseReconnects) {
    openCompany();
    session().UsuarioIngresado = "VENTAS";
    session().PasswordIngresada = "mal";
    // First run: the dialog is cancelled, so loginStep ends the process with the start-up exit
    // code.
    op.dialogs[AccessDialogModel::kName] = [](ModalDialog& d) { static_cast<AccessDialogModel&>(d).cancelar(); };
    double t = 0;
    EXPECT_THROW(loginStep(DbPrincipal(), t), ProcessEnded);
    EXPECT_EQ(process.codes, std::vector<int>{kExitStartup});

    // Second run in the same test: the dialog names OTRA with valid credentials, so loginStep asks
    // for a reconnect instead of checking the user here.
    op.dialogs[AccessDialogModel::kName] = [](ModalDialog& d) {
        auto& m = static_cast<AccessDialogModel&>(d);
        m.TxtDbName = "OTRA";
        m.TxtUserId = "ADMIN";
        m.TxtUserPassword = "admin";
        m.conectar();
    };
    EXPECT_EQ(loginStep(DbPrincipal(), t), LoginOutcome::Reconnect);
    EXPECT_EQ(DbPrincipal().settings().gDBName, "OTRA");
}

// The access row records the task, the user upper-cased and as typed, the form and the entry time,
// and the exit time is set once only.
TEST_F(StartupFlow, AccessLogRowWithIdentityAndExitTime) {
    openCompany();
    session().UsuarioIngresado = "admin";
    RegistraIngresoTarea(DbPrincipal(), "");
    ASSERT_GT(session().IdControlAcceso, 0);
    std::string id = std::to_string(session().IdControlAcceso);
    EXPECT_EQ(scalar("SELECT Tarea FROM Control_Acceso WHERE Id = " + id), "EXPORTACION DE ORDENES DE COMPRA");
    // Usuario is stored upper-cased while NombreUsuario keeps the text as typed, "admin".
    EXPECT_EQ(scalar("SELECT Usuario FROM Control_Acceso WHERE Id = " + id), "ADMIN");
    EXPECT_EQ(scalar("SELECT NombreUsuario FROM Control_Acceso WHERE Id = " + id), "admin");
    EXPECT_EQ(scalar("SELECT Formulario FROM Control_Acceso WHERE Id = " + id), "OCNP");
    // The entry time is the manual clock's instant written day first with a two-digit year, which
    // depends on the regional settings fixed in SetUp.
    EXPECT_EQ(scalar("SELECT Ingreso FROM Control_Acceso WHERE Id = " + id), "08/12/26 10:30");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Control_Acceso WHERE EGRESO IS NULL"), "1");
    // Five minutes pass before the exit, so the exit time is 10:35 against the 10:30 entry.
    manual.advanceMs(5 * 60 * 1000);
    RegistraEgreso(DbPrincipal());
    EXPECT_EQ(scalar("SELECT EGRESO FROM Control_Acceso WHERE Id = " + id), "08/12/26 10:35");
    manual.advanceMs(5 * 60 * 1000);
    // A second exit five minutes later changes nothing: the update only touches the row while its
    // EGRESO is still NULL, as the statement checked below shows.
    RegistraEgreso(DbPrincipal());
    EXPECT_EQ(scalar("SELECT EGRESO FROM Control_Acceso WHERE Id = " + id), "08/12/26 10:35") << "set once";
    EXPECT_TRUE(op.asked.empty());
    // The statement matches on the session's Id and on EGRESO still being NULL, which is what
    // makes the exit time stick at the first value written.
    EXPECT_EQ(egresoStatement("08/12/26 10:35", 7), "UPDATE CONTROL_ACCESO  SET EGRESO = '08/12/26 10:35' WHERE "
                                                    "EGRESO IS NULL AND  ID = 7");
}

// A site's audit trigger on the access log inserts into a table of its own: the row read back, and the
// row closed at exit, are still this session's, not the one whose number the trigger's table reached.
TEST_F(StartupFlow, AnAuditTriggerOnTheAccessLogLeavesTheSessionItsOwnRow) {
    const std::string file = dir.file("EMPRESA.db");
    // Installs the site's audit trigger on the access log before the company is opened.
    execSql(file, ocnp::testing::kAccessLogAuditTrigger);
    openCompany();
    session().UsuarioIngresado = "admin";
    RegistraIngresoTarea(DbPrincipal(), "");
    // The session's row is Id 4; the trigger's own table gets a different Id, 2, checked below,
    // and the session must not take that number.
    EXPECT_EQ(session().IdControlAcceso, 4) << "the session's own row";
    manual.advanceMs(5 * 60 * 1000);
    RegistraEgreso(DbPrincipal());
    EXPECT_EQ(scalar("SELECT EGRESO FROM Control_Acceso WHERE Id = 4"), "08/12/26 10:35");
    // Three rows stay open after the exit, the other sessions' rows, so only the session's own row
    // was closed.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Control_Acceso WHERE EGRESO IS NULL"), "3")
        << "the other sessions' rows stay open";
    EXPECT_EQ(scalar("SELECT Cual FROM Auditoria_Acceso WHERE Id = 2"), "4") << "the trigger ran";
    EXPECT_TRUE(op.asked.empty());
}

// VENTAS has no task that runs this program, so its access row's Tarea is the program name,
// "OCNP".
TEST_F(StartupFlow, UserWithoutTaskGetsTheProgramNameWithTheUsualLogin) {
    openCompany();
    session().UsuarioIngresado = "VENTAS";
    RegistraIngresoTarea(DbPrincipal(), "");
    EXPECT_EQ(scalar("SELECT Tarea FROM Control_Acceso WHERE Id = " + std::to_string(session().IdControlAcceso)),
              "OCNP");
}

// The full start-up from a command line like the suite menu's: connect, read settings and the
// statistics database, check the user, write the access row and the timing log.
TEST_F(StartupFlow, WholeSequenceFromTheSuitesMenu) {
    // The command line is a list of @key=value pairs separated by semicolons; here the database
    // login is given as the password, so the operator ADMIN is taken as a trusted start.
    VerificaConexion(
        DbPrincipal(),
        "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;");
    EXPECT_TRUE(process.codes.empty());
    EXPECT_TRUE(DbPrincipal().isOpen());
    EXPECT_TRUE(data::DbEstadisticas().isOpen());
    EXPECT_EQ(session().UsuarioIngresado, "ADMIN");
    // The stored password of ADMIN replaces the database password given on the command line.
    EXPECT_EQ(session().PasswordIngresada, "admin") << "trusted start";
    // The time-out of 60 is read from the statistics database and also given to the main
    // connection's command time-out.
    EXPECT_EQ(session().TimeOut, 60);
    EXPECT_EQ(DbPrincipal().gCnn()->commandTimeout, 60);
    // Asked of the main connection once the statistics database is checked; the data layer gives it to
    // every session from then on (SqlServerSession.* shows it reaching a server).
    EXPECT_EQ(DbPrincipal().gCnn()->isolationLevel, data::kIsolationReadUncommitted);
    EXPECT_GT(session().IdControlAcceso, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("consultas.qdn")));
    // The lookup catalogue is created at start-up with a fixed size of 11 × 1202 = 13222 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.file("consultas.qdn")), 11u * 1202u);
    std::vector<std::string> expected = {"VerificaConexion inicio",
                                         "VerificaConexion parametros",
                                         "VerificaConexion ObtieneIP",
                                         "VerificaConexion OpenServerADODB",
                                         "VerificaConexion VerificaConexionQD",
                                         "VerificaConexion CfgMasUsadas",
                                         "VerificaConexion UsuarioValido ok",
                                         "VerificaConexion RegistraIngresoTarea",
                                         "VerificaConexion fin"};
    // The timing log must hold exactly these steps in this order, with no failure label.
    EXPECT_EQ(timingLabels(), expected);
    std::ifstream f(dir.file(fileName(ProgramFile::TimingLog)), std::ios::binary);
    std::stringstream all;
    all << f.rdbuf();
    // The operator's password "admin" must not appear anywhere in the timing log text.
    EXPECT_EQ(all.str().find("admin"), std::string::npos) << "the password never reaches the log";
    EXPECT_TRUE(op.asked.empty());
    // Ends the application so the access row gets its exit time and the connections are closed
    // before TearDown.
    FinalizaAplicacion(DbPrincipal());
}

// A wrong password opens the dialog once; naming EMPRESA2 there reconnects and runs the whole
// sequence again against the copy.
TEST_F(StartupFlow, DialogNamingAnotherDatabaseRunsTheSequenceAgainThere) {
    // The copy starts with the same data, so the user check and the access row work there as they
    // would in EMPRESA.
    std::filesystem::copy_file(dir.file("EMPRESA.db"), dir.file("EMPRESA2.db"));
    int dialogs = 0;
    op.dialogs[AccessDialogModel::kName] = [&](ModalDialog& d) {
        auto& m = static_cast<AccessDialogModel&>(d);
        ++dialogs;
        m.TxtDbName = "EMPRESA2";
        m.TxtUserId = "ADMIN";
        m.TxtUserPassword = "admin";
        m.conectar();
    };
    // VENTAS with a wrong password fails the check and opens the dialog.
    VerificaConexion(
        DbPrincipal(),
        "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=VENTAS;@Password=mala;");
    EXPECT_TRUE(process.codes.empty());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(DbPrincipal().settings().gDBName, "EMPRESA2");
    EXPECT_EQ(DbPrincipal().settings().gUsuario, "EMPRESA2") << "the new database is also the login";
    EXPECT_EQ(session().UsuarioIngresado, "ADMIN");
    EXPECT_GT(session().IdControlAcceso, 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Control_Acceso"), "1") << "the entry is written in the new database";
    auto labels = timingLabels();
    // The connection step is logged twice, once per database, while the failed check is logged
    // only once, for the first database.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "VerificaConexion OpenServerADODB"), 2);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "VerificaConexion UsuarioValido fallo"), 1);
    EXPECT_EQ(labels.back(), "VerificaConexion fin");
}

// A database that cannot be opened shows a connection error and ends start-up with the start-up
// exit code.
TEST_F(StartupFlow, UnreachableDatabaseEndsTheProcessAfterTheMessage) {
    EXPECT_THROW(
        VerificaConexion(DbPrincipal(), "@Server=(embedded);@DbName=NOEXISTE;@Usuario=X;@Password=NOEXISTE;"),
        ProcessEnded);
    EXPECT_EQ(process.codes, std::vector<int>{kExitStartup});
    ASSERT_FALSE(op.asked.empty());
    // The title begins with a blank, as the message gives it.
    EXPECT_EQ(op.asked[0].title, " Error de Conexion a Base de Datos");
}

// Without the statistics database start-up still succeeds, keeping the default time-out of 45 and
// leaving the statistics connection closed.
TEST_F(StartupFlow, MissingStatisticsDatabaseLeavesTheDefaultTimeOut) {
    std::filesystem::remove(dir.file("QD_ESTADISTICAS.db"));
    VerificaConexion(
        DbPrincipal(),
        "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;");
    EXPECT_TRUE(process.codes.empty());
    EXPECT_FALSE(data::DbEstadisticas().isOpen());
    // 45 is the default kept when the statistics database gives no time-out.
    EXPECT_EQ(session().TimeOut, 45);
    // Opening a missing embedded database must not create the file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("QD_ESTADISTICAS.db"))) << "nothing is created by opening";
}

TEST_F(StartupFlow, TimeOutIsReadAsA16BitIntegerAndNeverOverwrittenByAnOverflow) {
    const std::string qd = dir.file("QD_ESTADISTICAS.db");
    const struct {
        const char* stored;
        int timeOut;
        const char* storedAfter;
    } cases[] = {
        {"60", 60, "60"},
        {"30.4", 30, "30.4"},
        {"30.5", 30, "30.5"}, // half-way values go to the even neighbour
        {"31.5", 32, "31.5"},
        {"-2.5", -2, "-2.5"},
        {"32767", 32767, "32767"},
        {"0", 45, "0"},
        // Beyond a 16-bit integer the conversion fails: the step is skipped, the default stays and the
        // installation's value is left alone.
        {"99999", 45, "99999"},
        {"32767.5", 45, "32767.5"},
        {"-40000", 45, "-40000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        execSql(qd, std::string("UPDATE TA_CONFIGURACION SET VALOR = '") + c.stored +
                        "' WHERE CLAVE = 'TimeOut'");
        // Each stored value is read by a fresh connection, so nothing from the previous case is
        // reused.
        data::resetDataAccess();
        openCompany();
        VerificaConexionQD(DbPrincipal());
        EXPECT_EQ(session().TimeOut, c.timeOut);
        // Read straight from the file, not through the data layer, to confirm the stored value was
        // left as it was after the read.
        EXPECT_EQ(ocnp::testing::queryOne(qd, "SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'TimeOut'"),
                  c.storedAfter);
    }
    EXPECT_TRUE(op.asked.empty());
}

// Any exception raised inside the access dialog ends start-up with a generic message for the
// operator, except the program's invalid-argument error, which lets start-up go on.
TEST_F(StartupFlow, AFailureInsideTheLoginEndsStartUpWithAMessage) {
    const std::string menuLine =
        "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=VENTAS;@Password=equivocada;";
    const struct {
        const char* what;
        std::function<void()> fail;
        bool skipped; // only the program's own invalid-argument error passes over the step
    } cases[] = {
        {"out_of_range", [] { throw std::out_of_range("vector::_M_range_check: __n >= this->size()"); },
         false},
        {"bad_alloc", [] { throw std::bad_alloc(); }, false},
        {"filesystem_error",
         [] {
             throw std::filesystem::filesystem_error("cannot open",
                                                     std::make_error_code(std::errc::io_error));
         },
         false},
        {"raised 3704", [] { throw RaisedError(3704, "La operacion no esta permitida"); }, false},
        {"engine refusal",
         [] {
             std::vector<data::ErrorRecord> records{{data::err::kCommandError, "no such table: TA_USUARIOS",
                                                     "ocnp.embedded", "42S02", 208, "no such table: TA_USUARIOS"}};
             data::putInOperatorWords(data::EngineKind::Embedded, records);
             throw data::engineFailure(data::err::kCommandError, "ocnp.embedded", records);
         },
         false},
        {"raised 5",
         [] { throw RaisedError(kErrInvalidArgument, "Llamada a procedimiento o argumento no valido"); },
         true},
    };
    // Each failure runs on a clean data layer, session, error log and record of questions and
    // exits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data::resetDataAccess();
        resetSession();
        op.asked.clear();
        process.codes.clear();
        std::filesystem::remove(dir.file("QDERR.LOG"));
        // The wrong password opens the access dialog, where the failure happens.
        op.dialogs[AccessDialogModel::kName] = [&](ModalDialog&) { c.fail(); };
        // The invalid-argument case lets start-up finish, so no exit code is recorded.
        if (c.skipped) {
            VerificaConexion(DbPrincipal(), menuLine);
            EXPECT_TRUE(process.codes.empty());
            continue;
        }
        EXPECT_THROW(VerificaConexion(DbPrincipal(), menuLine), ProcessEnded);
        EXPECT_EQ(process.codes, std::vector<int>{kExitStartup});
        ASSERT_FALSE(op.asked.empty());
        const auto& said = op.asked.back();
        EXPECT_EQ(said.title, "Atencion!");
        // The message starts with the fixed phrase and carries the closing notice; the exception's
        // own text, such as "vector::" or the engine's table message, must not reach the operator.
        EXPECT_EQ(said.text.rfind("No se pudo verificar el usuario: ", 0), 0u) << said.text;
        EXPECT_NE(said.text.find("\r\nLa aplicación se cerrará."), std::string::npos) << said.text;
        EXPECT_EQ(said.text.find("vector::"), std::string::npos) << "the system's own text is for the log";
        EXPECT_EQ(said.text.find("no such table"), std::string::npos) << "the engine's own text is for the log";
        // A doubled full stop would show two sentences joined badly, so none may appear.
        EXPECT_EQ(said.text.find(".."), std::string::npos) << said.text;
        // For this case the raw library text must be in QDERR.LOG even though the operator did not
        // see it.
        if (std::string(c.what) == "out_of_range") {
            std::ifstream f(dir.file("QDERR.LOG"), std::ios::binary);
            std::stringstream log;
            log << f.rdbuf();
            EXPECT_NE(log.str().find("vector::_M_range_check"), std::string::npos) << log.str();
        }
        // No access row is written, because the operator was never checked.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM Control_Acceso"), "0")
            << "no entry without a checked operator";
    }
}

// The user table cannot be read: start-up ends with exit 1, the reason in QDERR.LOG, and nothing asked
// of or shown to the operator; a trusted start too, whose two reads of the table go as one.
TEST_F(StartupFlow, AnUnreadableUserTableEndsStartUpWithoutAMessage) {
    // Renaming the user table makes every read of it fail.
    execSql(dir.file("EMPRESA.db"), "ALTER TABLE TA_USUARIOS RENAME TO TA_USUARIOS_OTRA");
    // "clave" is an ordinary wrong password; "EMPRESA" equals the database login, so the start is
    // trusted and takes the path where both reads of the user table go together.
    for (const char* password : {"clave", "EMPRESA"}) {
        SCOPED_TRACE(password);
        data::resetDataAccess();
        resetSession();
        process.codes.clear();
        std::filesystem::remove(dir.file("QDERR.LOG"));
        const std::string menuLine = std::string("@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;"
                                                 "@UsuarioLogeado=VENTAS;@Password=") +
                                     password + ";";
        // Start-up ends with the start-up exit code in both cases.
        EXPECT_THROW(VerificaConexion(DbPrincipal(), menuLine), ProcessEnded);
        EXPECT_EQ(process.codes, std::vector<int>{kExitStartup});
        // Any message or question recorded fails the test, with its kind, title and text in the
        // report.
        for (const auto& said : op.asked)
            ADD_FAILURE() << said.kind << " " << said.title << ": " << said.text;
        std::ifstream f(dir.file("QDERR.LOG"), std::ios::binary);
        std::stringstream log;
        log << f.rdbuf();
        // The statements name the table in either case.
        EXPECT_NE(outside::upper(log.str()).find("TA_USUARIOS"), std::string::npos) << log.str();
    }
}

// The catalogue is made once: a start finds the one there (the defaults of an earlier start, or a site's
// own lookups) and leaves it byte for byte as it is.
TEST_F(StartupFlow, AnExistingLookupCatalogueIsLeftAsItIs) {
    // The catalogue must stay byte for byte the same through two more starts, whatever was in the
    // file before.
    const std::string path = dir.file("consultas.qdn");
    const std::string commandLine =
        "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;";
    // Reads the whole file as raw bytes so any change, even of one byte, is seen.
    auto bytes = [&] {
        std::ifstream f(path, std::ios::binary);
        std::stringstream all;
        all << f.rdbuf();
        return all.str();
    };
    struct Case {
        const char* what;
        std::function<void()> before;
    };
    // Three prior states: a file made by a real start, a site's own 1202-byte file (8 characters
    // plus 1194 blanks), and an empty file.
    const Case cases[] = {
        {"made by an earlier start",
         [&] {
             VerificaConexion(DbPrincipal(), commandLine);
             data::resetDataAccess();
         }},
        {"a site's own", [&] { std::ofstream(path, std::ios::binary) << "PROPIA  " << std::string(1194, ' '); }},
        {"empty", [&] { std::ofstream(path, std::ios::binary).flush(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first so each case's before step decides what the file holds.
        std::filesystem::remove(path);
        c.before();
        // The bytes before the starts, against which the file is compared after them.
        const std::string kept = bytes();
        ASSERT_TRUE(std::filesystem::exists(path));
        // Two starts in a row, with the data layer reset after each, so the second finds the file
        // exactly as the first left it.
        for (int start = 0; start < 2; ++start) {
            VerificaConexion(DbPrincipal(), commandLine);
            EXPECT_TRUE(process.codes.empty());
            data::resetDataAccess();
        }
        EXPECT_EQ(bytes(), kept);
    }
}

// If the catalogue cannot be created, start-up ends with the start-up exit code before the access
// row, writes the reason to QDERR.LOG and shows nothing.
TEST_F(StartupFlow, ALookupCatalogueThatCannotBeCreatedEndsStartUp) {
    // A link to a folder that does not exist: even an administrator cannot create the file.
    std::error_code ec;
    // The link points into folders that do not exist, so writing through it fails whatever the
    // user's rights.
    std::filesystem::create_symlink(dir.file("no/hay/consultas.qdn"), dir.file("consultas.qdn"), ec);
    // Some systems cannot create symbolic links; the test is skipped there instead of failing.
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    EXPECT_THROW(
        VerificaConexion(
            DbPrincipal(),
            "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;"),
        ProcessEnded);
    EXPECT_EQ(process.codes, std::vector<int>{kExitStartup});
    // An access row Id of zero shows start-up ended before the access log was written.
    EXPECT_EQ(session().IdControlAcceso, 0) << "start-up ends before the access log";
    // The application folder can be written, so its error log says why and nothing is shown (an
    // application folder that cannot be written is FolderNames' case: there the operator is told).
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    std::ifstream f(dir.file("QDERR.LOG"), std::ios::binary);
    std::stringstream log;
    log << f.rdbuf();
    // The log text is converted from CP-1252 before the search, since the expected phrase contains
    // an accented letter.
    EXPECT_NE(cp1252ToUtf8(log.str()).find("No se pudo crear el catálogo de consultas"), std::string::npos)
        << log.str();
}

} // namespace
