#include "access/AccessForm.h"

#include "access/Shell.h"
#include "base/AppPaths.h"
#include "base/Operator.h"
#include "base/Steps.h"
#include "base/Variant.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "outside/Utility.h"

#include <algorithm>
#include <functional>

namespace ocnp::access {

using outside::trim;

namespace {

// Errors of the connection and service facilities that registering a connection passes over.
bool ignoredWhileRegistering(long number) {
    static const long ignored[] = {3704, 1056, 440, 20480, -2147023840L};
    return std::find(std::begin(ignored), std::end(ignored), number) != std::end(ignored);
}

// A number as the suite writes it into messages: a blank where a plus sign would go.
std::string numberWithSignPlace(long n) {
    return (n < 0 ? "" : " ") + std::to_string(n);
}

} // namespace

void AccessForm::llenarlist() {
    std::vector<std::string> keys;
    bool exists = false;
    Routine("FormLoad",
            [](const ErrorInfo& e) {
                return stepAnswerFor(
                    data::TratamientoErroresGeneral(e, std::nullopt, std::string("FormLoad")));
            })
        .run({
            {"path", [&] { path_ = basesFilePath(); }},
            {"fileExists", [&] { exists = ExisteArchivo(path_); }},
            {"clearList", [&] { view_.setListEntries({}); }},
            {"readKeys",
             [&] {
                 if (exists) keys = listedKeys(readRecords(path_));
             }},
            {"fillList", [&] { view_.setListEntries(keys); }},
            {"selectFirst",
             [&] {
                 if (keys.empty()) return;
                 view_.selectListEntry(0);
                 AsignarDatosBase();
             }},
        });
}

void AccessForm::DatosBase(const std::string& Nombre) {
    const std::string path = basesFilePath();
    if (!ExisteArchivo(path)) return;
    catchAll(
        [&] {
            if (auto r = findRecord(readRecords(path), Nombre)) {
                last_ = *r;
                heldServer_ = r->Servidor;
                heldDatabase_ = r->Dbname;
            }
        },
        [&] { data::TratamientoErroresGeneral(currentError(), std::nullopt, std::string("DatosBase")); });
}

void AccessForm::AsignarDatosBase() {
    const std::string entry = trim(view_.selectedListEntry());
    if (entry.empty()) return; // a click beside the entries selects nothing
    DatosBase(entry);
    if (auto colon = heldServer_.find(':'); colon != std::string::npos) {
        heldPort_ = heldServer_.substr(colon + 1);
        heldServer_ = outside::upper(trim(heldServer_.substr(0, colon)));
    }
    view_.setBoxText(Box::Servidor, heldServer_);
    view_.setBoxText(Box::UserId, "");
    view_.setBoxText(Box::UserPassword, "");
    view_.setBoxText(Box::DbName, heldDatabase_);
    view_.setBoxText(Box::Puerto, heldPort_);
}

void AccessForm::RegistrarBases() {
    path_ = basesFilePath();
    bool registered = ExisteArchivo(path_);
    // A file without any usable connection (empty, say) counts as no file: the first accepted connection
    // still becomes the first registered one.
    if (registered) {
        catchAll([&] { registered = !listedKeys(readRecords(path_)).empty(); },
                 [&] {
                     registered = true; // unreadable: leave it alone
                 });
    }
    if (registered) return;
    // A connection the file cannot hold is connected to all the same, without a word at every start;
    // the Registrar button says why it cannot be registered.
    if (!whyNotRegistrable(view_.boxText(Box::Servidor), view_.boxText(Box::DbName)).empty()) return;
    CmdRegistrar_Click();
}

bool AccessForm::ExisteBaseDeDatos(const std::string& Servidor, const std::string& Dbname,
                                   const std::string& Usuario, const std::string& Password,
                                   const std::string& Proveedor) {
    data::DB_Dll& db = db_;
    bool result = true;
    catchAll(
        [&] {
            if (db.isOpen()) db.gCnn()->close();
        },
        [&] { result = false; });
    catchAll(
        [&] {
            const std::string cs = "PROVIDER=" + Proveedor + ";" + "Server=" + Servidor + ";" +
                                   "Database =" + Dbname + ";" + "UId=" + Usuario + ";" + "Pwd=" + Password +
                                   ";";
            db.gCnn()->open(cs, "", "", -1);
        },
        [&] { result = false; });
    if (result) {
        catchAll([&] { db.gCnn()->close(); }, [&] { result = false; });
    }
    return result;
}

void AccessForm::CmdRegistrar_Click() {
    data::DB_Dll& db = db_;
    Operator& op = currentOperator();
    std::string key;
    bool stop = false;

    auto box = [this](Box b) { return view_.boxText(b); };
    // A failing step is reported (but for the errors registering passes over) and is never run again:
    // up to the append, the registration goes on at the site's program; from there on, with the next step.
    auto onError = [&](const ErrorInfo& e, StepAnswer afterReport) {
        if (ignoredWhileRegistering(e.number)) return StepAnswer::Next;
        data::logEngineWords("CmdRegistrar_Click", e);
        op.messageBox("SQL Server start failed.  \rSQL-DMO error:  " + numberWithSignPlace(e.number) + " " +
                          e.description,
                      kOkOnly, appTitle);
        return afterReport;
    };
    Routine registration("CmdRegistrar_Click",
                         [&](const ErrorInfo& e) { return onError(e, StepAnswer::Leave); });
    Routine closing("CmdRegistrar_Click", [&](const ErrorInfo& e) { return onError(e, StepAnswer::Next); });

    // The connection registered: the one typed, or, when the operator was asked again after a failed
    // open, the one that opened then.
    std::string server, database;
    bool alreadyHeld = false; // or not to be held: the connection that opened is not appended
    registration.run([&] {
        registration.step("Registrable", [&] {
            const std::string why = whyNotRegistrable(box(Box::Servidor), box(Box::DbName));
            if (why.empty()) return;
            op.messageBox(why, kInformation, "Atencion");
            stop = true;
        });
        if (stop) return;
        registration.step("Key", [&] { key = connectionKey(box(Box::Servidor), box(Box::DbName)); });
        server = box(Box::Servidor);
        registration.step("Duplicate", [&] {
            heldServer_.clear();
            DatosBase(key);
            if (!trim(heldServer_).empty()) {
                op.messageBox("La conexion que intenta registrar ya existe ", kInformation, "Atencion");
                stop = true;
            }
        });
        if (stop) return;
        registration.step("Port", [&] {
            const double port = outside::textToNumber(box(Box::Puerto));
            heldPort_ = port == 0 ? std::string("1433") : Variant(port).toString();
        });
        registration.step("TrimBoxes", [&] {
            for (Box b : {Box::Servidor, Box::UserId, Box::UserPassword, Box::DbName})
                view_.setBoxText(b, trim(box(b)));
        });
        bool trialOpened = false;
        registration.step("Trial", [&] {
            server = box(Box::Servidor); // as trimmed
            database = box(Box::DbName);
            const std::string dbName = outside::upper(database);
            trialOpened = ExisteBaseDeDatos(server, dbName, dbName, dbName, "SQLOLEDB");
        });
        if (!trialOpened) {
            registration.step("CloseBeforeOpen", [&] {
                if (db.openFlag()) db.gCnn()->close();
            });
            registration.step("Open", [&] {
                db.settings().gServidor = box(Box::Servidor);
                db.settings().gUsuario = box(Box::UserId);
                db.settings().gUserPassWord = box(Box::UserPassword);
                db.settings().gDBName = box(Box::DbName);
                db.OpenServerADODB(false, 3, "", true, true);
            });
            registration.step("CheckOpen", [&] {
                // Only a connection that really opened is registered.
                if (!(db.openFlag() && db.isOpen())) {
                    op.messageBox("NO SE PUDO CONECTAR AL SERVIDOR " + box(Box::Servidor) +
                                      " VERIFIQUE EL NOMBRE DE USUARIO Y PASSWORD INGRESADO",
                                  kInformation, "AVISO AL OPERADOR");
                    stop = true;
                    return;
                }
                alreadyHeld = !takeTheConnectionThatOpened(server, database, key);
            });
            if (stop) return;
        }
        registration.step("Append", [&] {
            if (!alreadyHeld) AgregarBase(basesFilePath(), key, database, database, database, server);
        });
    });
    if (stop) return;
    closeRegistration(closing, server);
}

bool AccessForm::takeTheConnectionThatOpened(std::string& server, std::string& database, std::string& key) {
    // Asked again after a failed open, the operator may have named another connection: that one opened,
    // and is the one registered, under its own key, unless it already is.
    const data::DB_Dll& db = db_;
    if (db.settings().gServidor == server && db.settings().gDBName == database) return true;
    server = db.settings().gServidor;
    database = db.settings().gDBName;
    if (const std::string why = whyNotRegistrable(server, database); !why.empty()) {
        currentOperator().messageBox(why, kInformation, "Atencion");
        return false;
    }
    key = connectionKey(server, database);
    heldServer_.clear();
    DatosBase(key);
    return trim(heldServer_).empty();
}

void AccessForm::closeRegistration(Routine& closing, const std::string& server) {
    data::DB_Dll& db = db_;
    closing.run({
        {"External", // the site's optional ODBC set-up program
         [&] {
             const std::string folder = outside::folderWithSeparator(AppPaths::appDir());
             const std::string program = folder + "ODBC.exe";
             if (ExisteArchivo(program)) {
                 const std::string arguments = "Server=" + server + ";DB=" + db.settings().gDBName + ";";
                 if (!startWithoutWaiting(program, arguments))
                     throw RaisedError(53, "No se pudo iniciar " + program);
             }
         }},
        {"CloseAfter", [&] { db.gCnn()->close(); }},
        {"Refill", [&] { llenarlist(); }},
    });
}

} // namespace ocnp::access
