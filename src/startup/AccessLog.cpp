#include "startup/AccessLog.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Process.h"
#include "base/ProgressDisplay.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "data/dbdll/ModGlobal.h"
#include "data/dbdll/SqlLiterals.h"
#include "outside/Utility.h"

namespace ocnp::startup {

using outside::equalsIgnoreCase;
using outside::trim;
using outside::upper;

std::string FormatoFecha() { return "dd/mm/yy"; }
std::string FormatoHora() { return "hh:mm"; }

namespace {
std::string timestamp() { return clock().now().format(FormatoFecha() + " " + FormatoHora()); }
std::string doubled(const std::string& v) { return outside::replaceAll(v, "'", "''"); }

// The identity of the row just inserted: the one the insert's own batch read back, else (an engine that
// could not say) this workstation's and user's latest open row.
long insertedId(data::DB_Dll& db, const Variant& identity, const std::string& maquina, const std::string& usuario) {
    long id = identity.isNull() ? 0 : identity.toLong();
    if (id > 0) return id;
    data::RecordsetPtr rs;
    db.AbrirRecordset("SELECT MAX(Id) AS Id FROM Control_Acceso with(nolock) WHERE Maquina = '" + doubled(maquina) +
                          "' AND Usuario = '" + doubled(usuario) + "' AND EGRESO IS NULL",
                      rs);
    if (rs && rs->state() == data::kStateOpen && !rs->bof()) id = rs->field(size_t{0}).value().toLong();
    db.CierraRecordset(rs);
    return id;
}

// One text of the access row as it is. AgregaCampo would drop its apostrophes (the operator O'BRIEN
// recorded as OBRIEN, and the row then not found again by its user); the literal doubles them instead.
void addText(data::FieldList& fields, const std::string& name, const std::string& value) {
    fields.push_back({name, upper(value) == "NULL" ? "Null" : data::SQLValue(Variant(value), "'")});
}

// The tasks of `usuario` whose menu entry runs `programa`.
std::string taskFromWhere(const std::string& usuario, const std::string& programa) {
    return std::string(" FROM TA_TAREAS  with(nolock) INNER JOIN TA_MENU ON TA_TAREAS.TAREA = TA_MENU.Clave ") +
           " WHERE (TA_TAREAS.USUARIO = '" + doubled(usuario) + " ') AND (TA_MENU.Proceso LIKE '%" +
           doubled(programa) + "%')";
}

// The task the access row records: the first task's name, or where the user has none, the menu
// program's own name, or this program's name for the database's own login.
std::string taskFound(data::DB_Dll& db, const std::optional<std::string>& nombre) {
    const std::string exe = AppPaths::exeName();
    if (nombre) return *nombre;
    if (equalsIgnoreCase(exe, "ZO000ZI")) return "Menu Principal";
    if (equalsIgnoreCase(db.settings().gUsuario, db.settings().gDBName) ||
        equalsIgnoreCase(db.settings().gUsuario, "YZDMKLWOYB YFWZTHN KF"))
        return exe;
    return "";
}
} // namespace

std::string taskColumn(const std::string& usuario, const std::string& programa) {
    return "(SELECT TOP 1 COALESCE(TA_MENU.Nombre, '') " + taskFromWhere(usuario, programa) + ")";
}

void RegistraIngresoTarea(data::DB_Dll& db, const std::string& formName, const std::optional<TaskReadAhead>& ahead) {
    Session& s = session();
    const std::string exe = AppPaths::exeName();
    std::string programa = formName.empty() ? exe : formName;
    std::string tarea;
    // The suite's other programs map onto their menu names here; this program looks its task up as it is.
    Routine::ignoringErrors("RegistraIngresoTarea")
        .run({
            {"user",
             [&] {
                 if (s.UsuarioIngresado.empty()) s.UsuarioIngresado = db.settings().gUsuario;
             }},
            {"task",
             [&] {
                 if (ahead && ahead->usuario == s.UsuarioIngresado && ahead->programa == programa) {
                     tarea = taskFound(db, ahead->nombre);
                     return;
                 }
                 data::RecordsetPtr rs;
                 db.AbrirRecordset("SELECT TA_TAREAS.USUARIO, TA_MENU.Proceso, TA_MENU.Clave , TA_MENU.Nombre " +
                                       taskFromWhere(s.UsuarioIngresado, programa),
                                   rs);
                 std::optional<std::string> nombre;
                 if (rs && rs->state() == data::kStateOpen && !rs->bof())
                     nombre = outside::nullSafeText(rs->field("Nombre").value());
                 tarea = taskFound(db, nombre);
                 db.CierraRecordset(rs);
             }},
        });
    if (equalsIgnoreCase(exe, "ZO000ZI")) return;

    std::string maquina = upper(trim(outside::Workstation::machineName()));
    std::string usuario = upper(trim(s.UsuarioIngresado));
    Routine::ignoringErrors("RegistraIngresoTarea")
        .run({{"insert", [&] {
                   data::FieldList fields;
                   addText(fields, "Maquina", maquina);
                   addText(fields, "Usuario", usuario);
                   addText(fields, "Formulario", upper(trim(programa)));
                   addText(fields, "Tarea", upper(trim(tarea)));
                   addText(fields, "Ingreso", timestamp());
                   addText(fields, "NombreUsuario", s.UsuarioIngresado);
                   std::vector<std::string> statements;
                   std::string condition;
                   data::ArmaSentencia(fields, statements, "Control_Acceso", false, condition, false);
                   bool failed = false;
                   long native = 0;
                   std::string script, text;
                   Variant identity;
                   data::GActualizarDatoScript(db, statements, failed, native, false, false, script, text,
                                               true, &identity);
                   if (!failed) {
                       long id = insertedId(db, identity, maquina, usuario);
                       if (id > 0) s.IdControlAcceso = id;
                   }
               }}});
}

std::string egresoStatement(const std::string& when, long idControlAcceso) {
    return std::string("UPDATE CONTROL_ACCESO ") + " SET EGRESO = '" + when + "'" + " WHERE EGRESO IS NULL AND " +
           " ID = " + std::to_string(idControlAcceso);
}

void RegistraEgreso(data::DB_Dll& db) {
    const long id = session().IdControlAcceso;
    // The log says plainly which row kept no exit time, whatever the reason.
    auto notRecorded = [id](long number, const std::string& why) {
        data::logSystemError("RegistraEgreso", number,
                             "No se registró la hora de salida del acceso " + std::to_string(id) + ": " + why);
    };
    // Another program's lock may hold the update up: the windows keep answering, and after a moment the
    // display says what is waited for and offers Cancelar, which leaves the row without its exit time.
    const StatementWatch watch(progressDisplay(), "Registrando Salida", "Registrando la hora de salida");
    catchAll(
        [&] {
            std::string statement = egresoStatement(timestamp(), id);
            long n = 0;
            db.EjecutaConsultaSQL(statement, n);
            const auto& errs = db.gCnn()->errors();
            if (errs.empty()) return;
            if (watch.cancelled()) {
                notRecorded(errs.item(0).number, "se dejó de esperar (Cancelar)");
                return;
            }
            notRecorded(errs.item(0).number, errs.item(0).description);
            data::logEngineWords("RegistraEgreso", errs.item(0));
            currentOperator().messageBox(errs.item(0).description, kOkOnly, AppPaths::exeName());
        },
        [&] {
            const ErrorInfo e = currentError();
            if (watch.cancelled()) {
                notRecorded(e.number, "se dejó de esperar (Cancelar)");
                return;
            }
            notRecorded(e.number, e.description);
            data::logEngineWords("RegistraEgreso", e);
            currentOperator().messageBox(e.description, kOkOnly, AppPaths::exeName());
        });
}

} // namespace ocnp::startup
