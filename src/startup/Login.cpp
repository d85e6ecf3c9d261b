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
#include "startup/Audit.h"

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
    readUsers(db, "SELECT * FROM TA_USUARIOS WHERE NOMBRE = '" + literal(trim(usuario)) + "' AND " + systemCondition(),
              rs);
    if (!rs || rs->state() != data::kStateOpen) throw RaisedError(data::err::kObjectClosed, "No se pudo leer TA_USUARIOS");
    if (rs->bof()) {
        db.CierraRecordset(rs);
        return false;
    }
    rs->moveFirst();
    session().UsuarioIngresado = usuario;
    std::string stored = outside::decipher(outside::nullSafeText(rs->field("Password").value()));
    bool ok = equalsIgnoreCase(stored, password);
    db.setAdmin(outside::nullSafe(rs->field("Administrador").value()).toBool());
    db.CierraRecordset(rs);
    return ok;
}

LoginOutcome loginStep(data::DB_Dll& db, double& t) {
    Session& s = session();
    Operator& op = currentOperator();

    if (s.PasswordIngresada == "* *") {
        data::RecordsetPtr rs;
        readUsers(db, "Select * from ta_usuarios  with(nolock)  where Nombre = '" + literal(s.UsuarioIngresado) + "'",
                  rs);
        if (rs && rs->state() == data::kStateOpen) {
            if (!rs->bof()) s.PasswordIngresada = outside::decipher(outside::nullSafeText(rs->field("Password").value()));
            db.CierraRecordset(rs);
        }
    }

    t = clock().secondsSinceMidnight();
    if (UsuarioValido(db, s.UsuarioIngresado, s.PasswordIngresada)) return LoginOutcome::Valid;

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
