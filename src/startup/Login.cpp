#include "startup/Login.h"

#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Process.h"
#include "base/ProgressDisplay.h"
#include "base/Session.h"
#include "config/TimingLog.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "outside/Utility.h"
#include "startup/AccessLog.h"
#include "startup/Audit.h"

#include <optional>

namespace ocnp::startup {

using config::RegistraRendimiento;
using outside::equalsIgnoreCase;
using outside::trim;

namespace {
std::string literal(const std::string& v) { return outside::replaceAll(v, "'", "''"); }

std::string systemCondition() {
    if (equalsIgnoreCase(AppPaths::exeName(), "LUBRAN")) return "SISTEMA = 'LUBRAN'";
    return "(SISTEMA = 'zo000zi' OR SISTEMA = 'OSKA')";
}

// The two reads of the user table, each by its own condition.
std::string anySystemCondition(const std::string& usuario) { return "Nombre = '" + literal(usuario) + "'"; }
std::string ownSystemCondition(const std::string& usuario) {
    return "NOMBRE = '" + literal(trim(usuario)) + "' AND " + systemCondition();
}

// What the check takes from a user's row.
struct UserRow {
    Variant password; // enciphered
    Variant admin;
};

UserRow userRow(const data::RecordsetPtr& rs) {
    return {rs->field("Password").value(), rs->field("Administrador").value()};
}

// The user's first row under each of the two conditions: any system's (the trusted start's read of the
// stored password) and this system's (the check's). nullopt: the condition matched no row. With any
// row, also the user's task on the menu for this program, which the access row records once the check
// has passed.
struct OperatorRows {
    std::optional<UserRow> anySystem;
    std::optional<UserRow> ownSystem;
    std::optional<TaskReadAhead> task;
};

// Both reads of a trusted start, and the task lookup that follows a passed check, in one statement (a
// wait for the server instead of three): the server marks each row with the conditions it meets, and
// gives every row the task. nullopt where that statement fails: each read then runs on its own, with
// its own error treatment.
std::string operatorRowsStatement(const std::string& usuario) {
    const std::string any = anySystemCondition(usuario), own = ownSystemCondition(usuario);
    return "SELECT CASE WHEN " + any + " THEN 1 ELSE 0 END AS OCNP_CUALQUIER_SISTEMA, CASE WHEN " + own +
           " THEN 1 ELSE 0 END AS OCNP_ESTE_SISTEMA, " + taskColumn(usuario, AppPaths::exeName()) +
           " AS OCNP_TAREA, * FROM ta_usuarios  with(nolock)  WHERE (" + any + ") OR (" + own + ")";
}

// Whether the login begins by reading the operator's rows ahead: a trusted start, where the check will
// read at all (not for the database's own login name).
bool readsOperatorAhead(const data::DB_Dll& db, const Session& s) {
    return s.PasswordIngresada == "* *" && !equalsIgnoreCase(db.settings().gDBName, s.UsuarioIngresado);
}

std::optional<OperatorRows> readOperatorAhead(data::DB_Dll& db, const std::string& usuario) {
    const std::string programa = AppPaths::exeName();
    data::RecordsetPtr rs;
    if (!db.openQuietly(operatorRowsStatement(usuario), rs)) return std::nullopt;
    OperatorRows rows;
    const bool read = skipOnError([&] {
        while (rs && rs->state() == data::kStateOpen && !rs->eof()) {
            if (!rows.anySystem && rs->field("OCNP_CUALQUIER_SISTEMA").value().toLong() == 1) rows.anySystem = userRow(rs);
            if (!rows.ownSystem && rs->field("OCNP_ESTE_SISTEMA").value().toLong() == 1) rows.ownSystem = userRow(rs);
            if (!rows.task) {
                const Variant nombre = rs->field("OCNP_TAREA").value();
                rows.task = TaskReadAhead{usuario, programa,
                                          nombre.isNull() ? std::nullopt : std::optional(outside::nullSafeText(nombre))};
            }
            rs->moveNext();
        }
    });
    skipOnError([&] { db.CierraRecordset(rs); });
    if (!read) return std::nullopt;
    return rows;
}

// The check of UsuarioValido on the row its read found (none: the user is not one of this system's).
bool checkUser(data::DB_Dll& db, const std::string& usuario, const std::string& password,
               const std::optional<UserRow>& row) {
    if (!row) return false;
    session().UsuarioIngresado = usuario;
    std::string stored = outside::decipher(outside::nullSafeText(row->password));
    bool ok = equalsIgnoreCase(stored, password);
    db.setAdmin(outside::nullSafe(row->admin).toBool());
    return ok;
}

// Opens a read of the user table. One that fails ends start-up as any failure of its sequence does:
// without a message, the reason kept in the error log.
void readUsers(data::DB_Dll& db, const std::string& sql, data::RecordsetPtr& rs) {
    catchAll([&] { db.openOrThrow(sql, rs); },
             [&] {
                 const ErrorInfo e = currentError();
                 progressDisplay().CartelCerrar();
                 data::logSystemError("UsuarioValido", e.number,
                                      e.detail.empty() ? e.description : e.description + " " + e.detail);
                 endProcess(kExitStartup);
             });
}
} // namespace

bool UsuarioValido(data::DB_Dll& db, const std::string& usuario, const std::string& password) {
    // The database's own login name needs no password of ours.
    if (equalsIgnoreCase(db.settings().gDBName, usuario)) {
        session().UsuarioIngresado = usuario;
        return true;
    }
    data::RecordsetPtr rs;
    readUsers(db, "SELECT * FROM TA_USUARIOS WHERE " + ownSystemCondition(usuario), rs);
    if (!rs || rs->state() != data::kStateOpen) throw RaisedError(data::err::kObjectClosed, "No se pudo leer TA_USUARIOS");
    std::optional<UserRow> row;
    if (!rs->bof()) {
        rs->moveFirst();
        row = userRow(rs);
    }
    db.CierraRecordset(rs);
    return checkUser(db, usuario, password, row);
}

std::string loginFirstRead(const data::DB_Dll& db) {
    const Session& s = session();
    return readsOperatorAhead(db, s) ? operatorRowsStatement(s.UsuarioIngresado) : std::string();
}

LoginOutcome loginStep(data::DB_Dll& db, double& t, std::optional<TaskReadAhead>* taskAhead) {
    Session& s = session();
    Operator& op = currentOperator();
    if (taskAhead) taskAhead->reset();

    // A trusted start reads the user table twice (the stored password, then the check): both in one
    // statement where the check will read at all (not for the database's own login name).
    std::optional<OperatorRows> ahead;
    if (s.PasswordIngresada == "* *") {
        if (readsOperatorAhead(db, s)) ahead = readOperatorAhead(db, s.UsuarioIngresado);
        if (ahead) {
            if (ahead->anySystem) s.PasswordIngresada = outside::decipher(outside::nullSafeText(ahead->anySystem->password));
        } else {
            data::RecordsetPtr rs;
            readUsers(db, "Select * from ta_usuarios  with(nolock)  where " + anySystemCondition(s.UsuarioIngresado), rs);
            if (rs && rs->state() == data::kStateOpen) {
                if (!rs->bof()) s.PasswordIngresada = outside::decipher(outside::nullSafeText(rs->field("Password").value()));
                db.CierraRecordset(rs);
            }
        }
    }

    t = clock().secondsSinceMidnight();
    const bool valid = ahead ? checkUser(db, s.UsuarioIngresado, s.PasswordIngresada, ahead->ownSystem)
                             : UsuarioValido(db, s.UsuarioIngresado, s.PasswordIngresada);
    if (valid) {
        if (taskAhead && ahead) *taskAhead = ahead->task;
        return LoginOutcome::Valid;
    }

    RegistraRendimiento("VerificaConexion UsuarioValido fallo", t, "Usuario=" + s.UsuarioIngresado);
    op.messageBox("El usuario o clave en la base de datos es incorrecto!\r\nIntentelo nuevamente", kCritical,
                  "Atencion!");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        AccessDialogModel dlg;
        dlg.TxtDbName = db.settings().gDBName;
        dlg.TxtServidor = db.settings().gServidor;
        dlg.TxtUserId = s.UsuarioIngresado;
        dlg.TxtUserPassword = s.PasswordIngresada;
        dlg.CboPlataformaDB = 0;
        op.showModal(dlg);
        if (!dlg.Aceptar) endProcess(kExitStartup);
        if (UsuarioValido(db, s.UsuarioIngresado, s.PasswordIngresada)) {
            if (equalsIgnoreCase(dlg.TxtDbName, db.settings().gDBName) && equalsIgnoreCase(dlg.TxtServidor, db.settings().gServidor))
                return LoginOutcome::Valid;
            db.settings().gDBName = dlg.TxtDbName;
            db.settings().gServidor = dlg.TxtServidor;
            return LoginOutcome::Reconnect;
        }
        op.messageBox("Usuario o Clave incorrecta", kInformation, "Atencion");
        std::string complemento = "0";
        RegistraAccionComprobante(db, "", "", complemento, true, false, false,
                                  "Intento de inicio de sesion fallido", "", false);
    }
    op.messageBox("Demasiados intentos para iniciar sesion!\r\nComuniquese con el administrador de sistemas", kCritical,
                  "Atencion!");
    endProcess(kExitStartup);
}

} // namespace ocnp::startup
