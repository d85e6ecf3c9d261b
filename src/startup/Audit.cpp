/*
 * Writes the voucher action audit trail: auditStatement builds one INSERT into V_MV_CPTEACCIONES
 * from the action flags, the session's user and process, the machine name and a timestamp, and
 * RegistraAccionComprobante sends that statement on the main connection with the time taken from
 * FechaServidor. Any failure while building or running it is absorbed by skipOnError.
 */
#include "startup/Audit.h"

#include "base/AppPaths.h"
#include "base/Process.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "config/ServerDate.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/SqlLiterals.h"
#include "outside/Utility.h"

namespace ocnp::startup {

using config::FechaServidor;
using outside::cutToLength;
using outside::trim;

namespace {
// Wraps the text in quotes with each apostrophe doubled, so O'BRIEN becomes 'O''BRIEN'.
std::string literal(const std::string& v) { return "'" + outside::replaceAll(v, "'", "''") + "'"; }

// Day first whatever the workstation's regional settings: every session reads dates day/month/year.
std::string dateTimeText(const DateTime& d) { return d.format("dd/mm/yyyy hh:nn:ss"); }
} // namespace

std::string auditStatement(const std::string& tc, const std::string& idComprobante, const std::string& idComplemento,
                           bool alta, bool modificacion, const std::string& descripcion, const std::string& cuenta,
                           bool esError, const DateTime& when) {
    // Error wins over alta, and alta over modificacion; with none of them set the action is "B".
    // For example, esError false, alta false and modificacion true give "M".
    std::string accion = esError ? "ER" : (alta ? "A" : (modificacion ? "M" : "B"));
    // The complement is a number written without quotes: anything else would break the statement.
    std::string complemento = idComplemento.empty() ? "0" : idComplemento;
    // Only plain digits pass, so "12a" or "-5" becomes "0".
    bool numeric = !complemento.empty() && complemento.find_first_not_of("0123456789") == std::string::npos;
    if (!numeric) complemento = "0";
    // TC is trimmed and then padded or cut to exactly four characters ("AB" becomes "AB  ").
    // Descripcion and Proceso are cut to 255 characters and Cuenta to 15; ProcesoLote is always an
    // empty text.
    data::FieldList fields = {
        {"TC", literal(outside::padToWidth(trim(tc), 4))},
        {"IdComprobante", literal(idComprobante)},
        {"IdComplemento", complemento},
        {"Tipo_accion", literal(accion)},
        {"FECHAHORA", literal(dateTimeText(when))},
        {"Usuario", literal(session().UsuarioIngresado)},
        {"PC", literal(outside::Workstation::machineName())},
        {"SYSTEMUSER", literal(trim(cutToLength(descripcion, 255)))},
        {"Proceso", literal(cutToLength(trim(AppPaths::exeName()) + " " + session().ParametroAdicional, 255))},
        {"ProcesoLote", "''"},
        {"Cuenta", literal(trim(cutToLength(trim(cuenta), 15)))},
    };
    std::string statement = " INSERT INTO V_MV_CPTEACCIONES ";
    data::ArmaValores(statement, fields, true);
    return statement;
}

void RegistraAccionComprobante(const std::string& tc, const std::string& idComprobante, std::string& idComplemento,
                               bool alta, bool modificacion, bool, const std::string& descripcion,
                               const std::string& cuenta, bool esError) {
    // The audit trail is always written through the main connection.
    data::DB_Dll& db = data::DbPrincipal();
    skipOnError([&] {
        if (idComplemento.empty()) idComplemento = "0";
        std::string statement =
            auditStatement(tc, idComprobante, idComplemento, alta, modificacion, descripcion, cuenta, esError,
                           FechaServidor(db));
        long n = 0;
        // The affected-row count in n is not checked.
        db.EjecutaConsultaSQL(statement, n);
    });
}

} // namespace ocnp::startup
