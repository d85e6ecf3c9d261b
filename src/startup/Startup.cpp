#include "startup/Startup.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/FilePath.h"
#include "base/Process.h"
#include "base/ProgramFiles.h"
#include "base/ProgressDisplay.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "config/Config.h"
#include "config/TimingLog.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "lookup/Catalogue.h"
#include "outside/Utility.h"
#include "startup/AccessLog.h"
#include "startup/CommandLine.h"
#include "startup/Login.h"

#include <cmath>
#include <filesystem>

namespace ocnp::startup {

using config::CfgMasUsadas;
using config::CfgQD;
using config::GrabaCfgQD;
using config::RegistraRendimiento;
using data::DB_Dll;

namespace {
std::string g_helpFile;
constexpr long kErrOverflow = 6;
// The statistics database's key for the command time-out.
constexpr const char* kTimeOutKey = "TimeOut";

double now() { return clock().secondsSinceMidnight(); }

// A sentence that another one quotes, without its own closing stop (the quoting one ends it).
std::string withoutFinalStop(const std::string& sentence) {
    std::string s = outside::trim(sentence);
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// Errors inside the sequence: the display closes; an invalid-argument error (only the program raises
// it) skips the failing step, anything else ends the process at once, without a message: the reason is
// kept in the error log. Where the application folder cannot be written (a standard user where the
// program is installed) that log is out of reach too, and the end would leave no word anywhere the
// operator looks: then the reason goes to the user's own log and the operator is told.
StepAnswer startupError(const ErrorInfo& e) {
    progressDisplay().CartelCerrar();
    if (e.number == kErrInvalidArgument) return StepAnswer::Next;
    data::logSystemError("VerificaConexion", e.number,
                         e.detail.empty() ? e.description : e.description + " " + e.detail);
    if (!folderWriteProblem(AppPaths::appDir()).empty()) {
        currentOperator().messageBox("No se pudo iniciar la aplicación: " + withoutFinalStop(e.description) +
                                         ".\r\nLa aplicación se cerrará.",
                                     kCritical, "Atencion!");
    }
    endProcess(kExitStartup);
}

// The login is one step: skipping it would go on with an operator nobody checked. Any failure inside it
// but the program's own invalid-argument error ends start-up, and the operator is told why.
[[noreturn]] void loginFailed(const ErrorInfo& e) {
    progressDisplay().CartelCerrar();
    const std::string text = "No se pudo verificar el usuario: " + withoutFinalStop(e.description) + ".";
    data::logSystemError("VerificaConexion", e.number, e.detail.empty() ? text : text + " " + e.detail);
    currentOperator().messageBox(text + "\r\nLa aplicación se cerrará.", kCritical, "Atencion!");
    endProcess(kExitStartup);
}

// The statistics connection's provider and server: those of the main one.
void statisticsProvider(DB_Dll& stats, const DB_Dll& main) {
    stats.settings().gProveedor = DB_Dll::pSQLOLEDB();
    stats.settings().gServidor = main.settings().gServidor;
}

// Its database, login and password: the statistics database's name, all three.
void statisticsCredentials(DB_Dll& stats) {
    stats.settings().gDBName = stats.settings().gUsuario = stats.settings().gUserPassWord = "QD_ESTADISTICAS";
}

// The statistics connection's login, started while the main one logs in, with the time-out key's read
// that the statistics step makes first: on a distant server those waits go with the main login's. The
// statistics step then takes it up as its own open, with that open's silent failure; should the main
// connection end somewhere else (the access dialog), that step opens anew.
void startStatisticsLogin(const DB_Dll& main) {
    DB_Dll& stats = data::DbEstadisticas();
    if (stats.isOpen()) return;
    skipOnError([&] {
        statisticsProvider(stats, main);
        statisticsCredentials(stats);
        stats.openServerAhead(config::cfgQDStatement(kTimeOutKey));
    });
}
} // namespace

const std::string& helpFile() { return g_helpFile; }

int toInteger16(double value) {
    // Half-way values go to the even neighbour, as the suite's integer conversion rounds them.
    double r = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5 && std::fmod(r, 2.0) != 0.0)
        r -= std::copysign(1.0, value);
    if (!(r >= -32768.0 && r <= 32767.0)) throw RaisedError(kErrOverflow, "Desbordamiento");
    return static_cast<int>(r);
}

void VerificaConexionQD(DB_Dll& main) {
    Session& s = session();
    DB_Dll& stats = data::DbEstadisticas();
    Routine::ignoringErrors("VerificaConexionQD")
        .run({
            {"timeout", [&] { s.TimeOut = 45; }},
            {"closeStatistics",
             [&] {
                 if (stats.isOpen()) stats.gCnn()->close();
             }},
            {"provider", [&] { statisticsProvider(stats, main); }},
            {"credentials", [&] { statisticsCredentials(stats); }},
            {"open", [&] { stats.OpenServerADODB(false, 3, "", true, false); }},
            {"defaultDatabase",
             [&] {
                 if (stats.isOpen()) stats.gCnn()->setDefaultDatabase("QD_ESTADISTICAS");
             }},
            {"readTimeout",
             [&] {
                 std::string aux;
                 s.TimeOut = toInteger16(Variant(outside::trim(CfgQD(stats, kTimeOutKey, aux))).toDouble());
             }},
            {"writeTimeout",
             [&] {
                 if (s.TimeOut == 0) GrabaCfgQD(stats, kTimeOutKey, Variant(0), "", false, "BaseDeDatos", true);
             }},
            {"defaultTimeout",
             [&] {
                 if (s.TimeOut == 0) s.TimeOut = 45;
             }},
        });
}

namespace {

// The display start-up shows while it runs.
void showStartDisplay() {
    Dll_Display& display = progressDisplay();
    display.CartelInicio("Conectando Base de Datos", false);
    bool cancel = false;
    display.CartelMostrar(cancel, Variant("Iniciando Aplicacion"), Variant(AppPaths::exeName()),
                          Variant("Espere por favor"));
}

// The command line's values into the session; its connection string into `connString`.
void readCommandLine(const std::string& commandLine, CommandLineValues& cl, std::string& connString) {
    Session& s = session();
    cl = parseCommandLine(commandLine);
    s.ParametroAdicional = cl.ParametroAdicional;
    s.UsuarioIngresado = cl.UsuarioIngresado;
    if (cl.PasswordIngresada) s.PasswordIngresada = *cl.PasswordIngresada;
    connString = cl.connectionString;
    if (cl.invalidArgument)
        throw RaisedError(kErrInvalidArgument, "Llamada a procedimiento o argumento no válido");
}

// Opens the main connection; the access dialog asks for it when the command line names no server or no
// user.
void openMainConnection(DB_Dll& db, const CommandLineValues& cl, const std::string& connString, double& t) {
    Dll_Display& display = progressDisplay();
    t = now();
    bool ask = outside::trim(cl.server).empty() || outside::trim(cl.user).empty();
    // Opening cannot be polled: the display says beforehand what the program waits on.
    bool ignored = false;
    if (!ask) {
        display.CartelMostrar(ignored, std::nullopt, std::nullopt,
                              Variant("Esperando respuesta del servidor " + outside::trim(cl.server)));
        display.paintNow();
        startStatisticsLogin(db);
    }
    db.OpenServerADODB(ask, 3, connString, true, true);
    display.CartelMostrar(ignored, std::nullopt, std::nullopt, Variant("Espere por favor"));
    RegistraRendimiento("VerificaConexion OpenServerADODB", t,
                        std::string("OpenFlag=") + (db.openFlag() ? "True" : "False"));
}

// The lookup catalogue (made when missing) on the company database, and the most used settings read.
void prepareCatalogueAndSettings(DB_Dll& db, double& t) {
    if (db.settings().gDBName.empty()) return;
    db.gCnn()->setDefaultDatabase(db.settings().gDBName);
    auto& lk = lookup::lookupComponent();
    lk.connectionString = db.gCnn()->connectionString();
    lk.flag = true;
    lk.catalogueFile = pathOf(ProgramFile::LookupCatalogue);
    std::error_code ec;
    if (!std::filesystem::exists(filePath(lk.catalogueFile), ec) && !lookup::CrearCatalogoConsultas()) {
        // Most often the folder: a standard user cannot write where the program is installed.
        const std::string why = folderWriteProblem(AppPaths::appDir());
        throw RaisedError(75,
                          "No se pudo crear el catálogo de consultas " + lk.catalogueFile +
                              (why.empty() ? "" : ": " + why),
                          "VerificaConexion");
    }
    db.gCnn()->setDefaultDatabase(db.settings().gDBName);
    if (!db.settings().gDBName.empty()) {
        t = now();
        // The login that follows begins with a read of its own: it goes in the request of the settings'
        // first read, which is one wait for the server instead of two.
        db.readWithNext(loginFirstRead(db));
        CfgMasUsadas(db);
        RegistraRendimiento("VerificaConexion CfgMasUsadas", t);
    }
}

// Checks the operator. True when the login dialog named another server or database: its values then
// replace those of the command line, to connect again. `task`: the operator's task where the check read
// it too.
bool logIn(DB_Dll& db, CommandLineValues& cl, double& t, std::optional<TaskReadAhead>& task) {
    LoginOutcome outcome = LoginOutcome::Valid;
    catchAll([&] { outcome = loginStep(db, t, &task); },
             [&] {
                 const ErrorInfo e = currentError();
                 if (e.number == kErrInvalidArgument) throw;
                 loginFailed(e);
             });
    if (outcome == LoginOutcome::Reconnect) {
        // The dialog's values replace those of the command line.
        cl.database = db.settings().gDBName;
        cl.server = db.settings().gServidor;
        return true;
    }
    RegistraRendimiento("VerificaConexion UsuarioValido ok", t, "Usuario=" + session().UsuarioIngresado);
    return false;
}

// One pass through the connection point: the server, the main connection, the statistics database, the
// catalogue and settings, the login. True when the login asks to connect again elsewhere.
bool connectAndLogIn(DB_Dll& db, CommandLineValues& cl, const std::string& connString, double t0, double& t,
                     std::optional<TaskReadAhead>& task) {
    Session& s = session();
    bool reconnect = false;
    Routine("VerificaConexion", startupError)
        .run({
            {"timingParameters",
             [&] {
                 // The password never goes to the log.
                 RegistraRendimiento("VerificaConexion parametros", t0,
                                     parametrosDetail(cl.server, cl.database, cl.user, s.UsuarioIngresado));
             }},
            {"serverAddress",
             [&] {
                 db.settings().gUsuario = cl.database;
                 db.settings().gDBName = cl.database;
                 db.settings().gUserPassWord = cl.database;
                 db.settings().gServidor = ObtieneIP(cl.server);
                 t = now();
                 RegistraRendimiento("VerificaConexion ObtieneIP", t, obtieneIpDetail(cl.server));
             }},
            {"open", [&] { openMainConnection(db, cl, connString, t); }},
            {"requireOpen",
             [&] {
                 if (!db.isOpen()) {
                     progressDisplay().CartelCerrar();
                     endProcess(kExitStartup);
                 }
             }},
            {"statisticsDatabase",
             [&] {
                 t = now();
                 VerificaConexionQD(db);
                 RegistraRendimiento("VerificaConexion VerificaConexionQD", t);
                 db.gCnn()->commandTimeout = s.TimeOut;
                 db.gCnn()->isolationLevel = data::kIsolationReadUncommitted;
             }},
            {"catalogueAndSettings", [&] { prepareCatalogueAndSettings(db, t); }},
            {"login", [&] { reconnect = logIn(db, cl, t, task); }},
        });
    return reconnect;
}

} // namespace

void VerificaConexion(DB_Dll& db, const std::string& commandLine) {
    lookup::lookupComponent().db = &db;
    const double t0 = now();
    double t = t0;
    CommandLineValues cl;
    std::string connString;

    RegistraRendimiento("VerificaConexion inicio", t0, "UltimoValor=False");
    Routine("VerificaConexion", startupError)
        .run({
            {"display", showStartDisplay},
            {"helpFile",
             [] {
                 g_helpFile = outside::folderWithSeparator(AppPaths::appDir()) + "htmlhelp/divuvodured.chm";
             }},
            {"commandLine", [&] { readCommandLine(commandLine, cl, connString); }},
        });

    // The connection point: a login that names another server or database comes back here.
    std::optional<TaskReadAhead> task;
    while (connectAndLogIn(db, cl, connString, t0, t, task)) {
        if (db.isOpen()) {
            skipOnError([&] { db.gCnn()->close(); });
        }
    }

    Routine("VerificaConexion", startupError)
        .run({
            {"RegistraIngresoTarea",
             [&] {
                 t = now();
                 RegistraIngresoTarea(db, "", task);
                 RegistraRendimiento("VerificaConexion RegistraIngresoTarea", t);
             }},
            {"closeDisplay", [] { progressDisplay().CartelCerrar(); }},
            {"timingEnd", [&] { RegistraRendimiento("VerificaConexion fin", t0); }},
        });
}

void FinalizaAplicacion(DB_Dll& db) {
    Routine::ignoringErrors("FinalizaAplicacion")
        .run({
            // A display left by work that was cancelled goes before the exit waits on anything.
            {"closeLeftDisplay", [] { progressDisplay().CartelCerrar(); }},
            {"RegistraEgreso", [&] { RegistraEgreso(db); }},
            {"closeDisplay", [] { progressDisplay().CartelCerrar(); }},
            {"releaseConnection", [&] { db.release(); }},
        });
}

} // namespace ocnp::startup
