#pragma once
// The texts of the script runners: the batch the transaction wrapper sends, the message it composes
// from the connection's error list, and how a script is cut into statements for an Oracle connection.
#include "base/Regional.h"
#include "data/common/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ocnp::data {

// ---- GActualizarDatoScript ----

// "BEGIN TRANSACTION " + CR + CR + every entry that is not blank, each preceded by CR, + CR.
// Empty when no entry holds anything but blanks (nothing is sent then).
std::string scriptBatch(const std::vector<std::string>& statements);

// What the wrapper learns from the error list after sending the batch.
struct ScriptOutcome {
    bool failed = false;
    long nativeError = 0;  // of the first entry
    std::string message;   // shown to the operator and recorded in AUX_ERR
    std::string errorText; // handed back to the caller
    std::string engineWords; // the engine's own words of the failure, for the logs (EngineText.h)
    // The message box is shown only for a failure with something to say, when the caller asks for it.
    bool showsMessage(bool showMessage) const;
};
// One entry: "native : description" + CRLF. Several: one such line for each entry but the last (the
// provider's closing notice). With a quiet flag for the first entry's native error (2627 duplicate
// key, 547 constraint), the error text is the first description alone and the message is empty.
ScriptOutcome scriptOutcome(const std::vector<ErrorRecord>& errors, bool quietDuplicateKey,
                            bool quietConstraint);

// ---- EjecutaScriptOracle ----

// Empties a statement that sets NOCOUNT or tests for a missing object, and returns it.
std::string FiltraSentenciaOracle(std::string& statement);

// The script with the SQL Server batch words removed or mapped to Oracle's transaction words.
std::string normaliseOracleScript(const std::string& text);

// The keywords at which a statement starts, in the order they are tried.
const std::vector<std::string>& oracleStatementKeywords();

struct OracleStatementCut {
    std::string statement; // from its keyword up to the next keyword, trimmed
    std::string remainder; // the text from the next keyword on, trimmed
};
// The first statement of the text; nullopt when no keyword occurs. Text before the first keyword
// (a SELECT, say) is never a statement and is skipped.
std::optional<OracleStatementCut> nextOracleStatement(const std::string& text);

struct OracleAction {
    enum Kind { Begin, Commit, Rollback, Execute };
    Kind kind;
    std::string text; // the translated statement for Execute
    bool operator==(const OracleAction&) const = default;
};
// The action for one statement: the transaction calls for "SET TRANSACTION", "COMMIT" and "ROLLBACK",
// otherwise the Oracle translation (nullopt when the filter empties it). May throw as ORACLE_Dicc does.
std::optional<OracleAction> oracleActionFor(const std::string& statement, const Regional& regional);

// Normalises the script (the variable receives it) and performs one action per statement as it is
// cut, consuming the variable. An error (thrown by the translation or by `perform`) stops the run;
// the actions performed before stay performed and the variable holds what was not yet consumed.
void forEachOracleAction(std::string& script, const std::function<void(const OracleAction&)>& perform,
                         const Regional& regional = Regional::current());
// All the actions of a script, in order.
std::vector<OracleAction> oracleScriptActions(const std::string& script,
                                              const Regional& regional = Regional::current());

// After an Oracle script: a list holding only the provider's notice 265929 is cleared.
bool isOracleScriptNotice(const std::vector<ErrorRecord>& errors);

} // namespace ocnp::data
