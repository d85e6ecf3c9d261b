#include "export/SiteCheck.h"

#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/FilePath.h"
#include "base/ProgramFiles.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/common/ConnectionString.h"
#include "data/common/EngineText.h"
#include "data/dbdll/DB_Dll.h"
#include "data/engines/embedded/EmbeddedConnection.h"
#include "data/engines/odbc/OdbcDriver.h"
#include "data/engines/odbc/OdbcSqlServer.h"
#include "export/Export.h"
#include "outside/Utility.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace ocnp::exportjob {

namespace fs = std::filesystem;

namespace {

const std::string kSettingsFile = fileName(ProgramFile::Settings);

// The error being handled, as one line: the operator's text, then the engine's own words, which are what
// support looks for on a site.
std::string errorText() {
    const ErrorInfo e = currentError();
    std::string text = e.description;
    if (!e.detail.empty()) text += " " + e.detail;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    for (auto& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// Whether a file can be made in `folder` (made and removed again); the reason when not.
std::optional<std::string> cannotWriteIn(const fs::path& folder) {
    const std::string why = folderWriteProblem(pathText(folder));
    if (why.empty()) return std::nullopt;
    return "no se puede escribir en " + pathText(folder) + ": " + why;
}

// Runs the checks one after another, timing each and handing it on.
class Checker {
public:
    explicit Checker(const std::function<void(const CheckResult&)>& report) : report_(report) {}

    // `check` fills the detail and says whether the check holds; an error raised inside is a failure.
    void run(const std::string& name, const std::function<bool(std::string&)>& check) {
        CheckResult r;
        r.name = name;
        const auto start = std::chrono::steady_clock::now();
        catchAll([&] { r.holds = check(r.detail); },
                 [&] {
                     r.holds = false;
                     r.detail = errorText();
                 });
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        finish(r);
    }
    // A check that cannot be made because an earlier one failed.
    void skip(const std::string& name, const std::string& why) {
        CheckResult r;
        r.name = name;
        r.detail = "no se comprobó: " + why;
        finish(r);
    }
    bool allHold() const { return allHold_; }

private:
    void finish(const CheckResult& r) {
        allHold_ = allHold_ && r.holds;
        if (report_) report_(r);
    }
    const std::function<void(const CheckResult&)>& report_;
    bool allHold_ = true;
};

// The first line of a statement's single value.
std::string scalar(data::DB_Dll& db, const std::string& sql) {
    data::RecordsetPtr rs = db.gCnn()->execute(sql);
    if (!rs || rs->state() != data::kStateOpen || rs->eof()) return {};
    return rs->field(static_cast<size_t>(0)).value().toString();
}

// The settings file: read (or absent, and the defaults used), with values the program would refuse later.
bool checkSettingsFile(ExportSettings& settings, std::string& detail) {
    const std::string path = outside::locateSettingsFile(kSettingsFile);
    if (path.empty()) {
        detail = "no existe en " + AppPaths::appDir() + ": se usan los valores por omisión";
    } else {
        std::string error;
        if (!readTextLines(path, &error)) {
            detail = "no se pudo leer " + path + (error.empty() ? "" : ": " + error);
            return false;
        }
        detail = "leído: " + path;
    }
    settings = ExportSettings::fromSettingsFile();
    // Values the program would refuse later are reported here.
    data::odbc::SqlServerOptions::fromSettingsFile();
    for (const Branch& branch : settings.branches) {
        if (!linkedServerName(branch.linkedServer)) {
            detail = "el servidor vinculado " + branch.linkedServerKey + "=" + branch.linkedServer +
                     " no es un nombre válido (se admite un nombre entre corchetes, un identificador o nada)";
            return false;
        }
    }
    return true;
}

bool checkAppFolder(std::string& detail) {
    const fs::path dir = filePath(AppPaths::appDir());
    if (auto why = cannotWriteIn(dir)) {
        detail = *why + " (los registros y QDERR.LOG no se podrán escribir)";
        return false;
    }
    detail = pathText(dir) + " admite escritura";
    return true;
}

// The session as start-up opens it: the company database's own login. True when it runs on the
// embedded engine.
bool useStartupLogin(data::DB_Dll& db, const CheckSession& session) {
    db.settings().gServidor = session.address;
    db.settings().gDBName = db.settings().gUsuario = db.settings().gUserPassWord = session.database;
    db.settings().gProveedor = data::DB_Dll::pSQLOLEDB();
    const std::string connString = db.BuildServerConnectionString();
    return data::ConnectionString::parse(connString).kind() == data::ConnectionString::Kind::Embedded;
}

// The embedded engine's database file for the session's company.
bool checkEmbeddedDatabase(const CheckSession& session, std::string& detail) {
    const std::string folder = data::EmbeddedConnection::dataFolder();
    const std::string file = data::EmbeddedConnection::databaseFile(folder, session.database);
    if (file.empty()) {
        detail = "no está la base " + session.database + " en " + folder +
                 " (OCNP_DATA_DIR, o DataDir de [Datos] en " + kSettingsFile + ")";
        return false;
    }
    detail = file;
    return true;
}

// The ODBC driver the site's settings choose for SQL Server, among those installed.
bool checkOdbcDriver(std::string& detail) {
    const auto site = data::odbc::SqlServerSite::current();
    const std::string driver = site.chosenDriver();
    const auto installed = data::odbc::installedOdbcDrivers();
    for (const auto& name : installed) {
        if (equalNoCase(name, driver)) {
            detail = "\"" + driver + "\" instalado";
            return true;
        }
    }
    std::string list;
    for (const auto& name : installed)
        list += (list.empty() ? "" : ", ") + name;
    detail = "\"" + driver + "\" no está instalado (instalados: " + (list.empty() ? "ninguno" : list) +
             "); indique otro en Driver de la sección [SQLServer] de " + kSettingsFile;
    return false;
}

// Opens the session's connection as start-up does, without asking the operator; true when it is open.
bool checkLogin(data::DB_Dll& db, const CheckSession& session, bool embedded, std::string& detail) {
    db.OpenServerADODB(false, 3, "", false, false);
    if (!db.isOpen()) {
        const auto& errors = db.gCnn()->errors();
        if (errors.empty()) {
            detail = "no se pudo abrir la conexión";
        } else {
            const std::string words = data::engineWords({errors.item(0)});
            detail = errors.item(0).description + (words.empty() ? "" : " " + words);
        }
        return false;
    }
    db.gCnn()->setDefaultDatabase(session.database);
    detail = (embedded ? std::string() : db.settings().gServidor + ", ") + "base " + session.database;
    return true;
}

// The session reads dates day first, as the export's statements write them.
bool checkDateOrder(data::DB_Dll& db, std::string& detail) {
    // 02/01/2000 is the 2nd of January read day first, the 1st of February read month first.
    const std::string month = scalar(db, "SELECT DATEPART(month, CAST('02/01/2000' AS datetime))");
    if (outside::trim(month) == "1") {
        detail = "día/mes/año (02/01/2000 es el 2 de enero)";
        return true;
    }
    detail = "la sesión no lee las fechas día primero (02/01/2000 da el mes " + month +
             "): las fechas de la exportación serían otras";
    return false;
}

// Each branch database answers, through its linked server when it has one.
void checkBranchDatabases(Checker& c, data::DB_Dll& db, const std::vector<Branch>& branches, bool connected) {
    for (const Branch& branch : branches) {
        const auto linked = linkedServerName(branch.linkedServer);
        const std::string& database = branch.database;
        const std::string name = "Sucursal " + database +
                                 (linked && !linked->empty() ? " por el servidor vinculado " + *linked : "");
        if (!connected) {
            c.skip(name, "sin conexión");
            continue;
        }
        if (!linked) {
            c.skip(name, "el servidor vinculado no es válido");
            continue;
        }
        c.run(name, [&](std::string& detail) {
            const std::string prefix = linked->empty() ? std::string() : *linked + ".";
            scalar(db, "SELECT COUNT(*) FROM " + prefix + "[" + database + "].[dbo].[C_MV_CPTE] WHERE 1 = 0");
            detail = "responde";
            return true;
        });
    }
}

// An export folder admits writing, or, when it does not exist yet, the export can make it.
bool checkExportFolder(const std::string& folder, std::string& detail) {
    const fs::path path = filePath(AppPaths::mapPath(folder));
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        if (auto why = cannotWriteIn(path)) {
            detail = *why;
            return false;
        }
        detail = pathText(path) + " admite escritura";
        return true;
    }
    if (fs::exists(path, ec)) {
        detail = pathText(path) + " existe y no es una carpeta";
        return false;
    }
    // Made by the export: the nearest folder that exists must let it be made.
    fs::path parent = path.parent_path();
    while (!parent.empty() && !fs::exists(parent, ec) && parent != parent.root_path())
        parent = parent.parent_path();
    if (parent.empty() || !fs::is_directory(parent, ec)) {
        detail = pathText(path) + " no existe y no hay dónde crearla";
        return false;
    }
    if (auto why = cannotWriteIn(parent)) {
        detail = pathText(path) + " no existe y " + *why;
        return false;
    }
    detail = pathText(path) + " no existe; la exportación la creará en " + pathText(parent);
    return true;
}

} // namespace

std::string checkLine(const CheckResult& r) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.0f ms", r.seconds * 1000.0);
    return std::string(r.holds ? "[ OK ]  " : "[FALLA] ") + r.name + ": " + r.detail + " (" + ms + ")";
}

bool runSiteCheck(data::DB_Dll& db, const CheckSession& session,
                  const std::function<void(const CheckResult&)>& report) {
    Checker c(report);
    ExportSettings settings = ExportSettings::defaults();

    c.run("Archivo de configuración " + std::string(kSettingsFile),
          [&](std::string& detail) { return checkSettingsFile(settings, detail); });
    c.run("Carpeta de la aplicación", checkAppFolder);

    const bool embedded = useStartupLogin(db, session);
    const bool named = !outside::trim(session.server).empty() && !outside::trim(session.database).empty();

    c.run(embedded ? "Motor incorporado" : "Controlador ODBC de SQL Server", [&](std::string& detail) {
        return embedded ? checkEmbeddedDatabase(session, detail) : checkOdbcDriver(detail);
    });

    bool connected = false;
    const std::string loginName = embedded ? "Base de la empresa abierta" : "Servidor y acceso";
    if (!named) {
        c.run(loginName, [&](std::string& detail) {
            detail = "la línea de órdenes no indica @Server y @DbName";
            return false;
        });
    } else {
        c.run(loginName, [&](std::string& detail) {
            connected = checkLogin(db, session, embedded, detail);
            return connected;
        });
    }

    const std::string dateOrder = "Orden de las fechas de la sesión";
    if (!connected)
        c.skip(dateOrder, "sin conexión");
    else
        c.run(dateOrder, [&](std::string& detail) { return checkDateOrder(db, detail); });

    checkBranchDatabases(c, db, settings.branches, connected);
    for (const Branch& branch : settings.branches) {
        const std::string& folder = branch.folder;
        c.run("Carpeta de exportación " + folder,
              [&](std::string& detail) { return checkExportFolder(folder, detail); });
    }

    if (connected) skipOnError([&] { db.gCnn()->close(); });
    return c.allHold();
}

} // namespace ocnp::exportjob
