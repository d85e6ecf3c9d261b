// ocnp: start-up, the purchase-order export and, when the export stops, the voucher viewer.
// With a display the program runs its windows; with --batch (or no display) it runs the same sequence
// without any window, writing every message to standard error.
#include "base/AppPaths.h"
#include "base/Operator.h"
#include "base/Process.h"
#include "base/Steps.h"
#include "export/Export.h"
#include "startup/Startup.h"
#include "ui/Frmocnp.h"
#include "ui/QtOperator.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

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

// The manual page (packaging/ocnp.1) says the same at length; a test keeps the two in step.
void usage() {
    std::printf(
        "Uso: ocnp [--batch] [\"@Server=...;@DbName=...;@Usuario=...;@UsuarioLogeado=...;@Password=...;\"]\n"
        "\n"
        "Opciones:\n"
        "  --batch      sin ventanas: los mensajes van a la salida de errores\n"
        "  --version    muestra la versión\n"
        "  --help, -h   muestra esta ayuda\n"
        "\n"
        "Códigos de salida:\n"
        "  0  la exportación terminó\n"
        "  1  el arranque terminó el proceso (sin conexión, acceso rechazado o cancelado)\n"
        "  2  la exportación se detuvo por un error (modo --batch)\n"
        "  3  el operador cerró el sistema tras perder la conexión\n"
        "\n"
        "Variables de entorno:\n"
        "  OCNP_APP_DIR                 carpeta de la aplicación (registros, BASES.TXT, consultas.qdn, "
        "ZO000zi.INI)\n"
        "  OCNP_DATA_DIR                carpeta de las bases del motor incorporado\n"
        "  OCNP_DRIVE_C                 raíz de la unidad C: de las rutas del sistema (igual D, E, ...)\n"
        "  OCNP_ODBC_SQLSERVER_DRIVER   controlador ODBC de SQL Server\n"
        "  OCNP_ODBC_TDS_VERSION        versión del protocolo TDS para FreeTDS\n"
        "  XDG_DATA_HOME                carpeta de datos del usuario\n"
        "\n"
        "Más detalles: man ocnp\n");
}

// The main window's exit: closes the access-log row, releases the objects and ends the process.
[[noreturn]] void unloadAndEnd(int code) {
    ocnp::startup::FinalizaAplicacion();
    ocnp::endProcess(code);
}

int runBatch(const std::string& commandLine) {
    ocnp::startup::VerificaConexion(commandLine);
    try {
        // One line per branch as it ends, for the logs of scheduled runs.
        ocnp::exportjob::CargarOrdenDeCompra([] { unloadAndEnd(ocnp::kExitDone); },
                                             [](const ocnp::exportjob::BranchResult& branch) {
                                                 std::cerr << ocnp::exportjob::branchSummary(branch) << "\n"
                                                           << std::flush;
                                             });
    } catch (const ocnp::ProcessEnded&) {
        throw;
    } catch (...) {
        ocnp::ErrorInfo e = ocnp::currentError();
        std::cerr << "La exportacion se detuvo: " << e.description << "\n" << std::flush;
        unloadAndEnd(ocnp::kExitExportError);
    }
    return ocnp::kExitDone;
}

int runWindows(int& argc, char** argv, const std::string& commandLine) {
    QApplication app(argc, argv);
    ocnp::ui::QtOperator op;
    ocnp::setOperator(&op);
    ocnp::ui::Frmocnp window;
    window.onUnload = [] { unloadAndEnd(ocnp::kExitDone); };
    // The window's load: start-up, then the export; an export that stops leaves the window open.
    ocnp::startup::VerificaConexion(commandLine);
    window.load();
    try {
        ocnp::exportjob::CargarOrdenDeCompra([] { unloadAndEnd(ocnp::kExitDone); });
    } catch (const ocnp::ProcessEnded&) {
        throw;
    } catch (...) {
        window.setExportError(ocnp::currentError().description);
    }
    window.show();
    app.exec();
    unloadAndEnd(ocnp::kExitDone);
}

} // namespace

int main(int argc, char** argv) {
    ocnp::AppPaths::init(argv[0]);
    bool batch = false;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ocnp %s\n", OCNP_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        }
        if (std::strcmp(argv[i], "--batch") == 0) {
            batch = true;
            continue;
        }
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }
    if (!batch && !displayAvailable()) batch = true;
    return batch ? runBatch(commandLine) : runWindows(argc, argv, commandLine);
}
