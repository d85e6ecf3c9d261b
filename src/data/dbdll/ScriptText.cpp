/*
 * Builds the texts the script runners need: scriptBatch joins the non-blank statements behind a
 * BEGIN TRANSACTION header, and scriptOutcome turns the connection's error list into a message and
 * an error text. For an Oracle connection, forEachOracleAction first rewrites the script with
 * normaliseOracleScript. It then cuts off the first statement with nextOracleStatement, maps it to
 * an action with oracleActionFor, and performs that action. Because the loop consumes the caller's
 * string, after a throw the string holds only what was not yet cut. oracleScriptActions runs the
 * same loop on a copy and collects the actions. The keyword search runs on normalised text, so the
 * transaction words it meets are the ones normalisation produced.
 */
#include "data/dbdll/ScriptText.h"

#include "base/AsciiText.h"
#include "data/common/EngineText.h"
#include "data/dialect/OracleDialect.h"
#include "data/dialect/TextOps.h"
#include "outside/Utility.h"

namespace ocnp::data {

using namespace textops;

namespace {

// kCR separates the batch entries; kCRLF ends each message line and marks the GO lines that
// normalisation removes.
constexpr const char* kCR = "\r";
constexpr const char* kCRLF = "\r\n";

// Keeps the lowest position that pos reports across all keywords, starting from npos, so the order
// of the keyword list never changes the result.
size_t firstKeyword(const std::string& text, size_t from) {
    size_t best = std::string::npos;
    for (const auto& k : oracleStatementKeywords()) {
        size_t at = pos(text, k, from);
        if (at < best) best = at;
    }
    return best;
}

} // namespace

// Blank entries are dropped, so {"A", " ", "B"} joins to "\rA\rB" and the batch becomes "BEGIN
// TRANSACTION \r\r\rA\rB\r".
std::string scriptBatch(const std::vector<std::string>& statements) {
    std::string joined;
    for (const auto& s : statements)
        if (!outside::trim(s).empty()) joined += kCR + s;
    // With no entry left, the caller gets an empty batch rather than a bare header.
    if (joined.empty()) return "";
    return std::string("BEGIN TRANSACTION ") + kCR + kCR + joined + kCR;
}

// The quiet path clears the message, so a quiet failure never shows the box even when the caller
// asks for it.
bool ScriptOutcome::showsMessage(bool showMessage) const {
    return failed && showMessage && !outside::trim(message).empty();
}

ScriptOutcome scriptOutcome(const std::vector<ErrorRecord>& errors, bool quietDuplicateKey,
                            bool quietConstraint) {
    ScriptOutcome out;
    // An empty list leaves the outcome at its defaults, with failed false and every text empty.
    if (errors.empty()) return out;
    out.failed = true;
    out.nativeError = errors.front().nativeError;
    auto line = [](const ErrorRecord& e) {
        return std::to_string(e.nativeError) + " : " + e.description + kCRLF;
    };
    // The loop stops one entry short of the end, so the entries (10,"x") and (20,"y") give only
    // "10 : x\r\n".
    if (errors.size() == 1)
        out.message = line(errors.front());
    else
        for (size_t i = 0; i + 1 < errors.size(); ++i)
            out.message += line(errors[i]);
    // The error text is copied before the quiet check so that the quiet case can replace it with
    // the bare description.
    out.errorText = out.message;
    out.engineWords = engineWords(errors);
    // Only the first entry's native error decides quietness; the engine words are kept either way.
    if ((quietDuplicateKey && out.nativeError == err::kNativeDuplicateKey) ||
        (quietConstraint && out.nativeError == err::kNativeConstraint)) {
        out.errorText = errors.front().description;
        out.message.clear();
    }
    return out;
}

std::string FiltraSentenciaOracle(std::string& statement) {
    if (has(statement, "SET NOCOUNT") || has(statement, "IF NOT EXIST")) statement.clear();
    return statement;
}

// Order matters: "BEGIN TRANSACTION" is replaced before "BEGIN TRANS", or the text would become
// "SET TRANSACTIONACTION". The CRLF GO patterns are removed before every CR becomes a blank, since
// afterwards they no longer exist. Line feeds are left in place.
std::string normaliseOracleScript(const std::string& text) {
    std::string s = remove(text, "SET NOCOUNT ON");
    s = remove(s, "SET NOCOUNT OFF");
    s = replace(s, " GO ", " ");
    s = replace(s, std::string(kCRLF) + "GO ", " ");
    s = replace(s, std::string(kCRLF) + "GO" + kCRLF, " ");
    for (char& c : s)
        if (c == '\r') c = ' ';
    s = replace(s, "BEGIN TRANSACTION", "SET TRANSACTION");
    s = replace(s, "BEGIN TRANS", "SET TRANSACTION");
    s = replace(s, "COMMIT TRANSACTION", "COMMIT");
    s = replace(s, "COMMIT TRANS", "COMMIT");
    s = replace(s, "ROLLBACK TRANSACTION", "ROLLBACK");
    s = replace(s, "ROLLBACK TRANS", "ROLLBACK");
    return s;
}

const std::vector<std::string>& oracleStatementKeywords() {
    static const std::vector<std::string> keywords = {
        "INSERT ",         "DELETE ", "UPDATE ",  "CREATE ",      "DROP ",    "ALTER ",
        "SET TRANSACTION", "COMMIT",  "ROLLBACK", "IF NOT EXIST", "IF EXIST", "GRANT "};
    return keywords;
}

std::optional<OracleStatementCut> nextOracleStatement(const std::string& text) {
    size_t start = firstKeyword(text, 0);
    // Text with no keyword at all gives nullopt, which ends the caller's loop.
    if (start == std::string::npos) return std::nullopt;
    // Searching from start + 1 skips the keyword just found. For "INSERT INTO T VALUES (1) COMMIT"
    // the statement is the INSERT and the remainder is "COMMIT".
    size_t next = firstKeyword(text, start + 1);
    OracleStatementCut cut;
    // White space, line breaks included: a script written with CR LF keeps its line feeds after
    // normalisation, and they must not make "COMMIT" + LF look like a statement to translate.
    if (next == std::string::npos) {
        cut.statement = trimWhiteSpace(text.substr(start));
    } else {
        cut.statement = trimWhiteSpace(text.substr(start, next - start));
        cut.remainder = trimWhiteSpace(text.substr(next));
    }
    return cut;
}

// The three transaction words match only as the whole trimmed statement, in any case. Any other
// statement is translated and filtered, so one that sets NOCOUNT yields nullopt and is skipped.
std::optional<OracleAction> oracleActionFor(const std::string& statement, const Regional& regional) {
    std::string s = trimWhiteSpace(statement);
    if (outside::equalsIgnoreCase(s, "SET TRANSACTION")) return OracleAction{OracleAction::Begin, ""};
    if (outside::equalsIgnoreCase(s, "COMMIT")) return OracleAction{OracleAction::Commit, ""};
    if (outside::equalsIgnoreCase(s, "ROLLBACK")) return OracleAction{OracleAction::Rollback, ""};
    std::string translated = ORACLE_Dicc(s, true, regional);
    FiltraSentenciaOracle(translated);
    if (outside::trim(translated).empty()) return std::nullopt;
    return OracleAction{OracleAction::Execute, translated};
}

void forEachOracleAction(std::string& script, const std::function<void(const OracleAction&)>& perform,
                         const Regional& regional) {
    script = normaliseOracleScript(script);
    while (auto cut = nextOracleStatement(script)) {
        if (auto action = oracleActionFor(cut->statement, regional)) perform(*action);
        // The variable is reassigned only after perform returns, so if perform throws, it still
        // holds the failing statement and everything after it.
        script = cut->remainder;
    }
}

std::vector<OracleAction> oracleScriptActions(const std::string& script, const Regional& regional) {
    std::vector<OracleAction> actions;
    std::string text = script;
    forEachOracleAction(
        text, [&](const OracleAction& a) { actions.push_back(a); }, regional);
    return actions;
}

// Only a list of exactly one entry with that number counts; the same entry next to others does
// not.
bool isOracleScriptNotice(const std::vector<ErrorRecord>& errors) {
    return errors.size() == 1 && errors.front().number == 265929;
}

} // namespace ocnp::data
