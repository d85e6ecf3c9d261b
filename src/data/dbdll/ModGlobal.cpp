/*
 * Runs a list of statements as one batch on the main connection and ends it with COMMIT or
 * ROLLBACK TRANSACTION, depending on the errors the connection collected. GActualizarDatoScript
 * runs named steps through Routine, whose error handler hands step errors to the module reporter.
 * The steps are: build the batch, execute it, read and classify the errors with scriptOutcome,
 * then finish. On failure, finishing writes an AUX_ERR row through GrabaErrorAux, logs the
 * engine's words and may tell the operator.
 */
#include "data/dbdll/ModGlobal.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Process.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "data/dbdll/ScriptText.h"
#include "outside/Utility.h"

namespace ocnp::data {

void GActualizarDatoScript(DB_Dll& db, const std::vector<std::string>& statements, bool& failed,
                           long& nativeError, bool quietDuplicateKey, bool quietConstraint,
                           std::string& scriptText, std::string& errorText, bool showMessage,
                           Variant* insertedIdentity) {
    // The outputs are reset first, so an empty batch returns with failed false and a null
    // identity.
    failed = false;
    if (insertedIdentity) *insertedIdentity = Variant::null();
    std::string batch = scriptBatch(statements);
    // Nothing is sent, not even COMMIT. The script and error texts are left as the caller passed
    // them.
    if (batch.empty()) {
        nativeError = 0;
        return;
    }
    // The identity is read in the batch of the INSERT: read after it, in a batch of its own, only
    // @@IDENTITY answers, and that is the last identity the session generated, a trigger's included.
    const std::string identityQuery =
        insertedIdentity && db.gCnn() ? db.gCnn()->insertedIdentityQuery() : std::string();
    const bool readIdentity = !identityQuery.empty();
    if (readIdentity) batch += identityQuery + "\r";
    ScriptOutcome outcome;
    Routine("GActualizarDatoScript",
            [&](const ErrorInfo& e) {
                return stepAnswerFor(
                    TratamientoErroresGeneral(e, std::nullopt, std::string("GActualizarDatoScript")));
            })
        .run({
            {"script", [&] { scriptText = batch; }},
            {"execute",
             [&] {
                 // Execution errors do not stop the routine. They are taken from the connection's
                 // error collection in the next step.
                 skipOnError([&] {
                     std::string sent = batch;
                     long n = 0;
                     RecordsetPtr identity;
                     db.EjecutaConsultaSQL(sent, n, readIdentity ? &identity : nullptr);
                     // An identity is taken only from an open recordset that has a row, and only
                     // from its first field.
                     if (identity && identity->state() == kStateOpen && !identity->eof())
                         *insertedIdentity = identity->field(size_t{0}).value();
                 });
             }},
            {"readErrors",
             [&] {
                 auto& errs = db.gCnn()->errors();
                 if (!errs.empty()) {
                     outcome = scriptOutcome(std::vector<ErrorRecord>(errs.begin(), errs.end()),
                                             quietDuplicateKey, quietConstraint);
                     failed = outcome.failed;
                     // A failed script never reports an identity, even if one was read.
                     if (failed && insertedIdentity) *insertedIdentity = Variant::null();
                     errorText = outcome.errorText;
                     // The errors are cleared so that the next script on this connection does not
                     // see them.
                     errs.clear();
                 }
             }},
            {"finish",
             [&] {
                 if (failed) {
                     // Errors raised by the rollback are dropped, so the failure is still recorded
                     // and reported.
                     skipOnError([&] { db.EjecutaConsultaSQL("ROLLBACK TRANSACTION"); });
                     std::string proceso = AppPaths::exeName();
                     // The table keeps what the operator read and, after it, what the engine said (a
                     // failure the caller keeps quiet about leaves the description empty).
                     const std::string told = outside::trim(outcome.message);
                     // The row gets the operator's text followed by the engine's words when both
                     // exist; otherwise it gets the message alone.
                     GrabaErrorAux(db, batch, proceso, outcome.nativeError,
                                   told.empty() || outcome.engineWords.empty()
                                       ? outcome.message
                                       : told + " " + outcome.engineWords);
                     // Whether anything is shown depends on the outcome together with the caller's
                     // showMessage.
                     if (outcome.showsMessage(showMessage)) {
                         if (!outcome.engineWords.empty())
                             logSystemError("GActualizarDatoScript", outcome.nativeError,
                                            told + " " + outcome.engineWords);
                         currentOperator().messageBox(outcome.message, kCritical, "Aviso al Operador!");
                     }
                 } else {
                     // The commit is not guarded. Its error goes to the routine's handler and from
                     // there to the module reporter.
                     db.EjecutaConsultaSQL("COMMIT TRANSACTION");
                 }
             }},
        });
    // The outcome is filled only when errors were read.
    nativeError = outcome.nativeError;
}

void GrabaErrorAux(DB_Dll& db, const std::string& statement, std::string& proceso, long errorNumber,
                   const std::string& description) {
    skipOnError([&] {
        // proceso is a reference, so the caller also sees the executable's name filled in.
        if (proceso.empty()) proceso = AppPaths::exeName();
        RecordsetPtr rs;
        // The query returns at most one row. The dynamic, optimistic recordset is used to add a
        // new row.
        db.AbrirRecordset(std::string("select  top 1 * from AUX_ERR  with(nolock) "), rs, nullptr, kOpenDynamic,
                          kLockOptimistic, -1, true);
        // No open recordset means no row, and no call to CierraRecordset.
        if (!rs || rs->state() != kStateOpen) return;
        skipOnError([&] {
            rs->addNew();
            rs->field("Proceso") = Variant(proceso);
            // The date is stored as text formatted with FormatoFechaHora().
            rs->field("fecha") = Variant(clock().now().format(FormatoFechaHora()));
            rs->field("Error") = Variant(static_cast<long long>(errorNumber));
            // The description is cut to 250 characters.
            rs->field("Descripcion") = Variant(outside::cutToLength(description, 250));
            rs->field("sql") = Variant(statement);
            rs->field("PC") = Variant(outside::Workstation::machineName());
            rs->field("Usuario") = Variant(session().UsuarioIngresado);
            rs->update();
        });
        // The inner guard lets the recordset close even when setting a field or the update fails.
        db.CierraRecordset(rs);
    });
}

} // namespace ocnp::data
