/*
 * Runs statements and opens result sets on the owner's connection, routing failures through
 * ReconnectionPolicy and the error list that reportInto_ returns. EjecutaConsultaSQL and
 * openResultSet run their work as named steps of a Routine whose handler answers Retry or Leave,
 * so a recovered connection reruns the failed step. EjecutaConsultaRSQL and openQuietly wrap their
 * work in catchAll instead. Statement text is rewritten through the synonyms callback before it
 * runs. An Oracle connection string sends scripts through EjecutaScriptOracle and, when asked,
 * opened text through ORACLE_Dicc. Handlers add an entry when the provider left the list empty,
 * because callers read failures from it.
 */
#include "data/dbdll/StatementRunner.h"

#include "base/AppPaths.h"
#include "base/Operator.h"
#include "base/Process.h"
#include "base/Steps.h"
#include "data/dialect/OracleDialect.h"
#include "data/dbdll/ErrorLog.h"
#include "data/dbdll/ReconnectionPolicy.h"
#include "data/dbdll/ScriptText.h"
#include "outside/Utility.h"

#include <utility>

namespace ocnp::data {

namespace {
using outside::containsIgnoreCase;

// The entry placed on the error list when a statement fails without the provider saying why
// (a closed connection, a statement the translator cannot read): callers learn of failures only
// through that list.
ErrorRecord recordFor(const ErrorInfo& e) {
    // Only the number, description and source are copied; nativeError keeps ErrorRecord's default.
    ErrorRecord r;
    r.number = e.number;
    r.description = e.description;
    r.source = e.source;
    return r;
}
} // namespace

StatementRunner::StatementRunner(ConnectionSlot& connection, const ConnectionSettings& settings,
                                 ReconnectionPolicy& reconnection, ErrorList reportInto, Rewrite synonyms,
                                 ReportError reportError)
    : connection_(connection), settings_(settings), reconnection_(reconnection),
      reportInto_(std::move(reportInto)), synonyms_(std::move(synonyms)),
      reportError_(std::move(reportError)) {}

std::string StatementRunner::ORACLE_Dicc(const std::string& valor) const {
    // The provider is judged from the settings' connection string, not from the live connection's.
    return data::ORACLE_Dicc(valor, usesOracleProvider(settings_.gConnString));
}

void StatementRunner::clearTruncationNotice(bool transaction) {
    auto& errs = reportInto_();
    // The notice is dropped only when the list holds one or two entries, the first is the
    // truncation notice, and the statement is not a transaction statement; a third entry keeps the
    // list.
    if ((errs.count() == 1 || errs.count() == 2) && !transaction &&
        errs.item(0).nativeError == err::kNativeTruncation)
        errs.clear();
}

StatementResult StatementRunner::EjecutaConsultaSQL(std::string& SentenciaSQL, long& RecordsAffected,
                                                    RecordsetPtr* LRCS) {
    SentenciaSQL = prepareStatement(SentenciaSQL, synonyms_);
    int counter = 0;
    // A substring test, ignoring case: any statement holding the letters "TRANS" anywhere counts
    // as a transaction statement.
    const bool transaction = containsIgnoreCase(SentenciaSQL, "TRANS");
    // Inside an open transaction a lost link has taken the transaction's work with it: running the
    // statement again on a new session would apply it alone, outside the transaction.
    const bool insideTransaction = gCnn() && gCnn()->inTransaction();
    StatementResult result;
    Routine("EjecutaConsultaSQL", [&](const ErrorInfo& e) {
        auto& errs = reportInto_();
        // Adding the raised error here guarantees that item(0) exists for result.error.
        if (errs.empty()) errs.add(recordFor(e));
        result.ran = false;
        result.error = errs.item(0);
        if (!transaction) {
            if (reportsLostConnection(errs) && !insideTransaction) {
                // The copy is taken before recovery, because a successful reconnection empties the
                // list.
                const std::vector<ErrorRecord> lost(errs.begin(), errs.end());
                // counter lives across the retries of this one call, which lets the policy limit
                // how often the step reruns.
                if (reconnection_.RecoverInStatement(ReconnectionPolicy::RecoveryKind::A, counter))
                    return StepAnswer::Retry;
                // A reconnection clears the list; the caller must still learn that the statement
                // did not run.
                auto& now = reportInto_();
                if (now.empty()) now.assign(lost);
                return StepAnswer::Leave;
            }
            // The list is emptied, but result still reports that the statement did not run.
            if (errs.item(0).nativeError == err::kNativeTruncation) errs.clear();
        }
        return StepAnswer::Leave;
    }).run({{"execute", [&] {
                 // Here the provider is judged from the live connection's string.
                 if (usesOracleProvider(gCnn()->connectionString())) {
                     EjecutaScriptOracle(SentenciaSQL, RecordsAffected);
                 } else {
                     auto rs = gCnn()->execute(SentenciaSQL, RecordsAffected, -1);
                     if (LRCS) *LRCS = rs;
                 }
                 clearTruncationNotice(transaction);
                 // Resetting after the notice check drops any error kept from an earlier, retried
                 // attempt.
                 result = StatementResult{};
             }}});
    return result;
}

void StatementRunner::EjecutaScriptOracle(std::string& script, long& RecordsAffected) {
    // Counts are only added, and only when positive, so the caller's starting value of
    // RecordsAffected is kept.
    forEachOracleAction(script, [&](const OracleAction& a) {
        switch (a.kind) {
        case OracleAction::Begin:
            gCnn()->beginTrans();
            break;
        case OracleAction::Commit:
            gCnn()->commitTrans();
            break;
        case OracleAction::Rollback:
            gCnn()->rollbackTrans();
            break;
        case OracleAction::Execute: {
            long n = 0;
            gCnn()->execute(a.text, n, -1);
            if (n > 0) RecordsAffected += n;
            break;
        }
        }
    });
    // Reached only when no action threw; the list is cleared only when it is nothing but the
    // provider's notice.
    std::vector<ErrorRecord> list(gCnn()->errors().begin(), gCnn()->errors().end());
    if (isOracleScriptNotice(list)) gCnn()->errors().clear();
}

void StatementRunner::EjecutaConsultaRSQL(std::string& SentenciaSQL, long& RecordsAffected,
                                          RecordsetPtr* LRCS) {
    SentenciaSQL = prepareStatement(SentenciaSQL, synonyms_);
    const bool transaction = containsIgnoreCase(SentenciaSQL, "TRANS");
    catchAll(
        [&] {
            // The Oracle path returns before AsegurarConexion, so Oracle scripts skip the
            // connection check.
            if (usesOracleProvider(gCnn()->connectionString())) {
                EjecutaScriptOracle(SentenciaSQL, RecordsAffected);
                return;
            }
            // Without a connection the notice is shown and the call returns; nothing is raised and
            // no entry is added to the list.
            if (!reconnection_.AsegurarConexion()) {
                currentOperator().messageBox(
                    "No hay conexión con el servidor. Intentá de nuevo en unos segundos.", kExclamation,
                    AppPaths::exeName());
                return;
            }
            auto rs = gCnn()->execute(SentenciaSQL, RecordsAffected, -1);
            if (LRCS) *LRCS = rs;
            clearTruncationNotice(transaction);
        },
        [&] {
            ErrorInfo e = currentError();
            auto& errs = reportInto_();
            // When the provider filled the list, no box is shown; at most a truncation notice is
            // dropped.
            if (!errs.empty()) {
                if (!transaction && errs.item(0).nativeError == err::kNativeTruncation) errs.clear();
                return;
            }
            // Quiet codes and transaction statements show no box, but the entry is still added
            // below.
            const bool quiet = e.number == err::kUnspecified || e.number == err::kCommandError ||
                               e.number == err::kMissingObject || e.number == err::kIntegrity;
            if (!quiet && !transaction) {
                logEngineWords("EjecutaConsultaRSQL", e);
                currentOperator().messageBox(e.description, kCritical, "Aviso al operador!!!");
            }
            errs.add(recordFor(e));
        });
}

void StatementRunner::openResultSet(std::string& SentenciaSQL, RecordsetPtr& LRCS,
                                    ConnectionPtr Conexionactiva, int CursorType, int LockType, long Options,
                                    bool ConvOracle, bool reportErrors, std::exception_ptr firstFailure) {
    // The caller always gets a result set back, closed when the open fails, so that its next read
    // raises "object closed" instead of touching nothing.
    if (!LRCS) LRCS = Recordset::create();
    // A result set that is reused is closed before it is opened again.
    CierraRecordset(LRCS);
    SentenciaSQL = synonyms_(SentenciaSQL);
    std::string source;
    auto onError = [&](const ErrorInfo& e) {
        // The operator abandoned the statement from the progress display: nothing to ask.
        const ConnectionPtr& used = Conexionactiva ? Conexionactiva : gCnn();
        // A cancelled statement leaves at once, without the reconnection question.
        if (used && !used->errors().empty() && used->errors().item(0).sqlState == kSqlStateCancelled)
            return StepAnswer::Leave;
        // openAttempts_ is a member, so the attempt count carries over between calls.
        int outcome = reconnection_.ControlaPerdidaConexion(e.number, openAttempts_, "AbrirRecordset");
        if (outcome == 1) return StepAnswer::Retry;
        if (outcome == 2) endProcess(kExitClosedByOperator);
        // A caller that treats the error itself gets it as it was raised (the handler runs inside the
        // catch block of the failed step).
        if (!reportErrors) throw;
        logEngineWords("AbrirRecordset", e);
        // The operator's choice in the error dialog becomes the step answer: abort, retry or
        // ignore.
        return stepAnswerFor(outside::errorDialog(e, kAbortRetryIgnore | kCritical, "AbrirRecordset"));
    };
    Routine("AbrirRecordset", onError)
        .run({
            {"ensureConnection",
             [&] {
                 // Raising here sends a missing connection through the same handler as any failed
                 // open.
                 if (!reconnection_.AsegurarConexion())
                     throw DbException(err::kNoConnection, "No hay conexión con la base de datos.", "DB_Dll");
             }},
            {"oracleDictionary",
             [&] {
                 // Translation needs both ConvOracle and an Oracle connection string; otherwise
                 // the rewritten text is used as it is.
                 if (ConvOracle && usesOracleProvider(gCnn()->connectionString()))
                     source = ORACLE_Dicc(SentenciaSQL);
                 else
                     source = SentenciaSQL;
             }},
            {"open",
             [&] {
                 // The failure handed in, such as the one openQuietly stores, is rethrown once
                 // through the normal handler; the exchange empties it, so a Retry performs a real
                 // open.
                 if (firstFailure) std::rethrow_exception(std::exchange(firstFailure, nullptr));
                 // A connection passed in by the caller takes precedence over the owner's.
                 LRCS->open(source, Conexionactiva ? Conexionactiva : gCnn(), CursorType, LockType, Options);
             }},
            {"processEvents", [&] { currentOperator().processEvents(); }},
        });
}

bool StatementRunner::openQuietly(const std::string& SentenciaSQL, RecordsetPtr& LRCS, int CursorType,
                                  int LockType, long Options, bool ConvOracle, std::exception_ptr* failure) {
    // failure is reset first so that an old exception is never reported for this call.
    if (!LRCS) LRCS = Recordset::create();
    if (failure) *failure = nullptr;
    const ConnectionPtr cnn = gCnn();
    // Returns false without touching the set when there is no open connection.
    if (!cnn || cnn->state() != kStateOpen) return false;
    auto closeQuietly = [&] {
        skipOnError([&] {
            if (LRCS->state() != kStateClosed) LRCS->close();
        });
    };
    closeQuietly();
    // The result is catchAll's. On failure the exception is stored for the caller, the set is
    // closed, and the connection's error list is cleared, so nothing is reported.
    return catchAll(
        [&] {
            const std::string sql = synonyms_(SentenciaSQL);
            const bool oracle = ConvOracle && usesOracleProvider(cnn->connectionString());
            LRCS->open(oracle ? ORACLE_Dicc(sql) : sql, cnn, CursorType, LockType, Options);
        },
        [&] {
            if (failure) *failure = std::current_exception();
            closeQuietly();
            cnn->errors().clear();
        });
}

void StatementRunner::readWithNext(const std::string& SentenciaSQL) {
    const ConnectionPtr cnn = gCnn();
    // Does nothing when the owner has no connection.
    if (cnn) cnn->readWithNext(synonyms_(SentenciaSQL));
}

void StatementRunner::CierraRecordset(RecordsetPtr& LrcsTemp) {
    if (!LrcsTemp) return;
    Routine("CierraRecordset", [&](const ErrorInfo& e) {
        // On an illegal operation the pending edit is cancelled and the set closed, each step
        // ignoring its own error; every other error goes to reportError_.
        if (e.number == err::kIllegalOperation) {
            skipOnError([&] { LrcsTemp->cancelUpdate(); });
            skipOnError([&] {
                if (LrcsTemp->state() != kStateClosed) LrcsTemp->close();
            });
            return StepAnswer::Leave;
        }
        return stepAnswerFor(reportError_(e, "CierraRecordset"));
    }).run({{"close", [&] {
                 if (LrcsTemp->state() != kStateClosed) LrcsTemp->close();
             }}});
}

} // namespace ocnp::data
