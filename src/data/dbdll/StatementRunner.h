#pragma once
// Runs a DB_Dll's statements and opens its result sets: the synonym rewriting, the Oracle script
// runner, the truncation notice, and the recovery of a lost connection through the reconnection policy.
// Failures are reported into the error list it is given.
#include "data/client/Recordset.h"
#include "data/dbdll/ConnectionSettings.h"
#include "data/dbdll/ConnectionSlot.h"

#include <exception>
#include <functional>
#include <string>

namespace ocnp::data {

class ReconnectionPolicy;

// What became of a statement EjecutaConsultaSQL ran. A refusal the error list no longer shows (a
// truncation, whose entry is cleared from the list) is still a refusal: `ran` is false and `error`
// keeps what the database said.
struct StatementResult {
    bool ran = true;
    ErrorRecord error; // the first entry of the refusal; empty when the statement ran
};

class StatementRunner {
public:
    // The list every statement failure goes into.
    using ErrorList = std::function<Errors&()>;
    // The synonym rewriting a statement goes through before it runs.
    using Rewrite = std::function<std::string(const std::string&)>;
    // Reports an error of the named routine; returns the operator's answer.
    using ReportError = std::function<int(const ErrorInfo&, const std::string& routine)>;

    // connection, settings and reconnection are the owner's and outlive the runner.
    StatementRunner(ConnectionSlot& connection, const ConnectionSettings& settings,
                    ReconnectionPolicy& reconnection, ErrorList reportInto, Rewrite synonyms,
                    ReportError reportError);

    StatementResult EjecutaConsultaSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS);
    void EjecutaConsultaRSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS);
    // AbrirRecordset; with reportErrors false an error that is not a lost connection is raised to the
    // caller instead of being shown.
    // `firstFailure`, when given, stands for the first attempt (a quiet open that failed): its error is
    // treated without the statement being run again first.
    void openResultSet(std::string& SentenciaSQL, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva,
                       int CursorType, int LockType, long Options, bool ConvOracle, bool reportErrors,
                       std::exception_ptr firstFailure = nullptr);
    // Opens a statement as AbrirRecordset does, on the layer's own connection, but without its error
    // treatment: no question to the operator, no reconnection, nothing logged, the connection's error list
    // left empty. False when it could not (the result set is closed then); `failure` (when given) then
    // holds the error, for openResultSet to treat the usual way.
    bool openQuietly(const std::string& SentenciaSQL, RecordsetPtr& LRCS, int CursorType, int LockType,
                     long Options, bool ConvOracle, std::exception_ptr* failure = nullptr);
    // See DB_Dll::readWithNext; the text is the one openQuietly would send.
    void readWithNext(const std::string& SentenciaSQL);
    void CierraRecordset(RecordsetPtr& LrcsTemp);
    // The Oracle data-dictionary rewriting, for Oracle connections.
    std::string ORACLE_Dicc(const std::string& valor) const;

private:
    const ConnectionPtr& gCnn() { return connection_.get(); }
    // The script runner of Oracle connections: one statement per call, transaction words mapped onto
    // the connection's own calls. Consumes the script.
    void EjecutaScriptOracle(std::string& script, long& RecordsAffected);
    // After a statement that ran: a list holding only the server's truncation notice (one or two
    // entries) is cleared, unless the statement is transaction control.
    void clearTruncationNotice(bool transaction);

    ConnectionSlot& connection_;
    const ConnectionSettings& settings_;
    ReconnectionPolicy& reconnection_;
    ErrorList reportInto_;
    Rewrite synonyms_;
    ReportError reportError_;
    int openAttempts_ = 0; // AbrirRecordset's silent reconnections since the last success
};

} // namespace ocnp::data
