// ocnp: start-up, the purchase-order export and, when the export stops, the voucher viewer.
// With a display the program runs its windows; with --batch (or no display) it runs the same sequence
// without any window, writing every message to standard error. Built without Qt it runs batch mode only.
#include "base/AppPaths.h"
#include "base/Console.h"
#include "base/FilePath.h"
#include "base/Operator.h"
#include "base/Process.h"
#include "base/ProgramFiles.h"
#include "base/Steps.h"
#include "base/StopRequest.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "export/Export.h"
#include "export/SiteCheck.h"
#include "startup/CommandLine.h"
#include "startup/Startup.h"
#ifdef OCNP_WITH_QT
#include "ui/Frmocnp.h"
#include "ui/QtOperator.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "base/WideText.h"

#include <windows.h>
#endif

namespace {

#ifdef OCNP_WITH_QT
constexpr bool kWithWindows = true;
#else
constexpr bool kWithWindows = false;
#endif

bool displayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#endif
}

// The files the application folder holds, as pathOf() places them: "V_MV_VENTAS_startup_perf.log,
// QDERR.LOG, ...".
std::string applicationFolderFiles() {
    std::string list;
    for (const std::string& name : ocnp::fileNamesIn(ocnp::FileFolder::Application))
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

// The manual page (packaging/ocnp.1) says the same at length; a test keeps the two in step. On Windows
// the help leaves out what applies to Linux only (the drive folders, FreeTDS, XDG, man).
void usage() {
    std::cout
        << "Uso: ocnp [--batch | --check] "
           "[\"@Server=...;@DbName=...;@Usuario=...;@UsuarioLogeado=...;@Password=...;\"]\n"
           "\n"
           "Opciones:\n"
           "  --batch      sin ventanas: los mensajes van a la salida de errores\n"
           "  --check      comprueba en orden lo que el programa necesita, dice de cada cosa si está bien y "
           "cuánto tardó, y termina (0 si todo está bien, 1 si no)\n"
           "  --version    muestra la versión\n"
           "  --help, -h   muestra esta ayuda\n"
           "\n"
           "Códigos de salida:\n"
           "  0  la exportación terminó\n"
           "  1  el arranque terminó el proceso (sin conexión, acceso rechazado o cancelado)\n"
           "  2  la exportación se detuvo por un error (modo --batch)\n"
           "  3  el operador cerró el sistema tras perder la conexión\n"
#ifndef _WIN32
           "  4  la exportación se detuvo desde afuera (modo --batch): Ctrl+C, o las señales SIGTERM, SIGINT o "
           "SIGHUP\n"
#else
           "  4  la exportación se detuvo desde afuera (modo --batch): Ctrl+C\n"
#endif
           "\n"
           "Variables de entorno:\n"
           "  OCNP_APP_DIR                 carpeta de la aplicación ("
        << applicationFolderFiles()
        << ")\n"
           "  OCNP_DATA_DIR                carpeta de las bases del motor incorporado\n"
#ifndef _WIN32
           "  OCNP_DRIVE_C                 raíz de la unidad C: de las rutas del sistema (igual D, E, ...)\n"
#endif
           "  OCNP_ODBC_SQLSERVER_DRIVER   controlador ODBC de SQL Server (manda sobre Driver de "
           "[SQLServer])\n"
           "  OCNP_ODBC_TRACE              traza de las llamadas ODBC para soporte: 1 la escribe en la "
           "salida de "
           "errores, otro valor es el archivo al que se agrega\n"
#ifndef _WIN32
           "  OCNP_ODBC_TDS_VERSION        versión del protocolo TDS para FreeTDS\n"
           "  XDG_DATA_HOME                carpeta de datos del usuario\n"
#endif
           "\n"
           "Conexión con SQL Server (sección [SQLServer] de ZO000zi.INI):\n"
           "  Driver=                  controlador ODBC; sin él, el mejor instalado (ODBC Driver 18, 17, 13, "
           "11 "
           "for SQL Server, SQL Server Native Client 11.0, SQL Server; FreeTDS)\n"
           "  Encrypt=                 no, yes o strict (strict solo con ODBC Driver 18); FreeTDS: "
           "Encryption=off "
           "o require\n"
           "  TrustServerCertificate=  yes acepta el certificado propio (autofirmado) del servidor\n"
           "  HostNameInCertificate=   el nombre que lleva el certificado del servidor (ODBC Driver 18)\n"
           "\n"
#ifndef _WIN32
           "Más detalles: man ocnp\n";
#else
           "ocnp.exe es un programa de ventanas de Windows: con --batch escribe sus mensajes en la consola\n"
           "desde la que se lo inició (o donde esta los envíe). En cmd, para esperar su fin y leer su\n"
           "código de salida: start /wait \"\" ocnp.exe --batch \"@Server=...;\" y luego echo %ERRORLEVEL%\n"
           "En la consola, Ctrl+Inter (Ctrl+Break) detiene la exportación como Ctrl+C (código 4).\n"
           "Más detalles: LEAME.md en la carpeta del programa\n";
#endif
    if (!kWithWindows)
        std::cout << "\nEsta versión se compiló sin ventanas: siempre trabaja como con --batch.\n";
}

// The main window's exit: closes the access-log row, releases the objects and ends the process.
[[noreturn]] void unloadAndEnd(int code) {
    ocnp::startup::FinalizaAplicacion(ocnp::data::DbPrincipal());
    ocnp::endProcess(code);
}

// `--check`: one line per check on standard output; 0 only when all hold.
int runCheck(const std::string& commandLine) {
    const ocnp::startup::CommandLineValues values = ocnp::startup::parseCommandLine(commandLine);
    const ocnp::exportjob::CheckSession site{values.server, ocnp::startup::ObtieneIP(values.server),
                                             values.database};
    const bool all = ocnp::exportjob::runSiteCheck(
        ocnp::data::DbPrincipal(), site, [](const ocnp::exportjob::CheckResult& r) {
            std::cout << ocnp::exportjob::checkLine(r) << "\n" << std::flush;
        });
    std::cout << (all ? "Todo está bien." : "Hay comprobaciones que fallaron.") << "\n" << std::flush;
    return all ? ocnp::kExitDone : ocnp::kExitStartup;
}

// A stop asked from outside: said on standard error, the access-log row closed, its own exit code.
[[noreturn]] void endStopped() {
    std::cerr << "La exportación se detuvo: el proceso recibió " << ocnp::stopRequestText()
              << "; los archivos completos quedan en las carpetas.\n"
              << std::flush;
    unloadAndEnd(ocnp::kExitStopped);
}

int runBatch(const std::string& commandLine) {
    // SIGTERM, SIGINT, SIGHUP (Ctrl+C on a Windows console) are the display's Cancelar here.
    ocnp::installStopRequests();
    ocnp::data::DB_Dll& db = ocnp::data::DbPrincipal();
    ocnp::startup::VerificaConexion(db, commandLine);
    if (ocnp::stopRequested()) endStopped();
    ocnp::catchAll(
        [&] {
            // One line per branch as it ends, for the logs of scheduled runs.
            ocnp::exportjob::CargarOrdenDeCompra(
                db, [] { unloadAndEnd(ocnp::kExitDone); },
                [](const ocnp::exportjob::BranchResult& branch) {
                    std::cerr << ocnp::exportjob::branchSummary(branch) << "\n" << std::flush;
                });
        },
        [&] {
            // Whatever the stop made fail (a statement abandoned, Cancelar), it is the stop that is reported.
            if (ocnp::stopRequested()) endStopped();
            ocnp::ErrorInfo e = ocnp::currentError();
            ocnp::data::logEngineWords("CargarOrdenDeCompra", e);
            std::cerr << "La exportación se detuvo: " << e.description << "\n" << std::flush;
            unloadAndEnd(ocnp::kExitExportError);
        });
    return ocnp::kExitDone;
}

#ifdef OCNP_WITH_QT
int runWindows(int& argc, char** argv, const std::string& commandLine) {
    QApplication app(argc, argv);
    ocnp::ui::installQtSpanish();
    ocnp::data::DB_Dll& db = ocnp::data::DbPrincipal();
    ocnp::ui::QtOperator op(db);
    ocnp::setOperator(&op);
    ocnp::ui::Frmocnp window(db);
    window.onUnload = [] { unloadAndEnd(ocnp::kExitDone); };
    // The window's load: start-up, then the export; an export that stops leaves the window open.
    ocnp::startup::VerificaConexion(db, commandLine);
    window.load();
    ocnp::catchAll([&] { ocnp::exportjob::CargarOrdenDeCompra(db, [] { unloadAndEnd(ocnp::kExitDone); }); },
                   [&] {
                       ocnp::data::logEngineWords("CargarOrdenDeCompra", ocnp::currentError());
                       window.setExportError(ocnp::currentError().description);
                   });
    window.show();
    app.exec();
    unloadAndEnd(ocnp::kExitDone);
}
#endif

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = ocnp::commandLineArguments(argc, argv);
#ifdef _WIN32
    // Before any message: the streams of a Windows program, a console's line ends and its accents.
    ocnp::setUpStandardStreams();
#endif
    const bool located = ocnp::AppPaths::init(args.empty() ? std::string() : args[0]);
    bool batch = false, check = false;
    std::string commandLine;
    for (size_t i = 1; i < args.size(); ++i) {
        const char* arg = args[i].c_str();
        if (std::strcmp(arg, "--version") == 0) {
            std::cout << "ocnp " << OCNP_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage();
            return 0;
        }
        if (std::strcmp(arg, "--batch") == 0) {
            batch = true;
            continue;
        }
        if (std::strcmp(arg, "--check") == 0) {
            check = true;
            continue;
        }
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += args[i];
    }
    // The application folder is never guessed from the current folder: without the system's answer
    // only OCNP_APP_DIR can name it.
    if (!located && ocnp::environmentText("OCNP_APP_DIR").empty()) {
        std::cerr << "No se pudo determinar la carpeta del programa (" << (args.empty() ? "" : args[0])
                  << "): indiquela en OCNP_APP_DIR.\n";
        return ocnp::kExitStartup;
    }
    if (check) return runCheck(commandLine);
    if (!kWithWindows || !displayAvailable()) batch = true;
#ifdef OCNP_WITH_QT
    if (!batch) return runWindows(argc, argv, commandLine);
#else
    (void)batch;
#endif
    return runBatch(commandLine);
}
