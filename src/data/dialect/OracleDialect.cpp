/*
 * Rewrites statement texts before they reach the database. ORACLE_Dicc passes a statement through
 * a fixed chain of small passes: row limit, LEN, bracketed names, date literals, function names,
 * empty-string tests and the date style. TraduceOracle is a smaller variant that handles only
 * single words and "top n *". SS_TSinonimos swaps accounting tables for their "SS_" synonyms, and
 * prepareStatement decides whether a statement goes through those synonyms at all. Input that
 * cannot be rewritten raises DbException with err::kInvalidArgument.
 */
#include "data/dialect/OracleDialect.h"

#include "data/common/ConnectionString.h"
#include "data/common/Error.h"
#include "data/dialect/TextOps.h"
#include "outside/Utility.h"

#include <cstdio>
#include <set>

namespace ocnp::data {

using namespace textops;

namespace {

constexpr const char* kInvalidArgumentText = "Llamada a procedimiento o argumento no válido";

[[noreturn]] void invalidArgument() {
    throw DbException(err::kInvalidArgument, kInvalidArgumentText);
}

// "SELECT TOP n ..." becomes a ROWNUM condition placed before GROUP BY / ORDER BY.
std::string rowLimit(const std::string& text) {
    // Trace: "SELECT TOP 5 A FROM T ORDER BY A" gives count "5" and body "A FROM T ORDER BY A";
    // the ORDER BY is cut from the body and put back after " WHERE ROWNUM <= 5", giving "SELECT  A
    // FROM T   WHERE ROWNUM <= 5  ORDER BY A".
    if (!has(text, "top ")) return text;
    // The keyword is the first "top" of the text, whatever follows it.
    size_t at = pos(text, "top");
    std::string prefix = text.substr(0, at);
    std::string rest = outside::trim(text.substr(at + 3));
    size_t blank = rest.find(' ');
    // The count is the first word after the keyword; a text with nothing after the count gives an
    // empty body.
    std::string count = blank == std::string::npos ? rest : rest.substr(0, blank);
    std::string body = blank == std::string::npos ? std::string() : rest.substr(blank + 1);

    std::string group, order;
    // GROUP BY is looked for first; when it is found, `group` runs to the end of the text and so
    // already holds any ORDER BY, and `order` stays empty.
    if (size_t g = pos(text, " GROUP BY "); g != std::string::npos)
        group = text.substr(g);
    else if (size_t o = pos(text, "ORDER BY "); o != std::string::npos)
        order = text.substr(o);
    // The check covers the whole text, so a WHERE inside a subquery also makes the limit start
    // with AND.
    std::string limit = (has(text, " WHERE ") ? " AND ROWNUM <= " : " WHERE ROWNUM <= ") + count;
    body = replace(body, outside::trim(group + order), " ");
    return prefix + " " + body + " " + limit + " " + group + " " + order;
}

std::string lengthFunction(std::string text) {
    // LEN is matched only after a blank and with up to four blanks before the parenthesis; every
    // form becomes "LENGTH(" with no blank.
    for (const char* from : {" LEN(", " LEN (", " LEN  (", " LEN   (", " LEN    ("})
        text = replace(text, from, " LENGTH(");
    return text;
}

std::string quotedNames(std::string text) {
    // Every bracket in the text becomes a double quote, wherever it stands.
    for (char& c : text)
        if (c == '[' || c == ']') c = '"';
    return text;
}

std::string oracleDate(const DateTime& d) {
    CivilTime c = d.civil();
    char buf[16];
    // The layout matches the 'DD/MM/YYYY' mask that dateLiterals hands to TO_DATE.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.day, c.month, c.year);
    return buf;
}

std::string dateLiterals(std::string text, const Regional& regional) {
    // The literals as they stand, left to right; an apostrophe that is never closed is an error.
    std::vector<std::string> literals;
    std::set<std::string> seen;
    size_t from = 0;
    for (;;) {
        size_t open = text.find('\'', from);
        if (open == std::string::npos) break;
        size_t close = text.find('\'', open + 1);
        if (close == std::string::npos) invalidArgument();
        std::string content = text.substr(open + 1, close - open - 1);
        // Each distinct content is kept once; replace later rewrites every occurrence of it in one
        // go.
        if (seen.insert(content).second) literals.push_back(content);
        from = close + 1;
    }
    for (const auto& content : literals) {
        // Regional decides which literals are dates; when it reads '01/02/2026' as 1 February
        // 2026, the literal becomes TO_DATE('01/02/2026','DD/MM/YYYY').
        auto date = regional.parseDate(content);
        if (!date) continue;
        text = replace(text, "'" + content + "'", "TO_DATE('" + oracleDate(*date) + "','DD/MM/YYYY')");
    }
    // A literal that reads like an already translated date gets wrapped twice: unwrap it.
    while (has(text, "TO_DATE(TO_DATE(")) {
        text = replace(text, "TO_DATE(TO_DATE(", "TO_DATE(");
        text = replace(text, "'DD/MM/YYYY'),'DD/MM/YYYY')", "'DD/MM/YYYY')");
    }
    return text;
}

std::string emptyStringTests(const std::string& text) {
    // Only the text from the first WHERE on is changed. Comparisons with '' become IS NULL because
    // Oracle stores the empty string as NULL.
    size_t where = pos(text, "WHERE ");
    if (where == std::string::npos) return text;
    std::string tail = text.substr(where);
    tail = replace(tail, "= ''", " IS NULL ");
    tail = replace(tail, "=''", " IS NULL ");
    return text.substr(0, where) + tail;
}

// CONVERT(..., 103) became TO_CHAR(..., 103): style 103 is the day/month/year mask.
std::string dateStyle(std::string text) {
    // Each "103" is replaced only when the nearest "(" before it is the one of TO_CHAR:
    // "TO_CHAR(F, 103)" becomes "TO_CHAR(F, 'DD/MM/YYYY')". ORACLE_Dicc runs this after
    // CONVERT(NVARCHAR, has become TO_CHAR(, and it needs that order.
    size_t at = text.find("103");
    while (at != std::string::npos) {
        size_t paren = at == 0 ? std::string::npos : text.rfind('(', at - 1);
        if (paren != std::string::npos && paren >= 7 &&
            outside::equalsIgnoreCase(text.substr(paren - 7, 8), "TO_CHAR("))
            text.replace(at, 3, "'DD/MM/YYYY'");
        // After a replacement the search resumes inside the inserted mask, which holds no digits.
        at = text.find("103", at + 3);
    }
    return text;
}

// The name is matched only after a blank, "(" or "," and before a blank or ".", so a longer name
// such as AC_CUENTASDIARIO_CCOSTO is not caught by AC_CUENTASDIARIO. A name at the very start of
// the text, or followed by a comma or the end of the text, is left as it is.
std::string fivePatterns(std::string s, const std::string& name, const std::string& synonym) {
    s = replace(s, " " + name + " ", " " + synonym + " ");
    s = replace(s, "(" + name + " ", "(" + synonym + " ");
    s = replace(s, " " + name + ".", " " + synonym + ".");
    s = replace(s, "(" + name + ".", "(" + synonym + ".");
    s = replace(s, "," + name + ".", "," + synonym + ".");
    return s;
}

bool isOneOf(const std::string& name, const std::vector<std::string>& programs) {
    for (const auto& p : programs)
        if (outside::equalsIgnoreCase(name, p)) return true;
    return false;
}

} // namespace

bool usesOracleProvider(const std::string& connectionString) {
    // Only the platform's own keywords count: a server, database, user or password that happens to
    // contain the word says nothing about the dialect.
    const ConnectionString cs = ConnectionString::parse(connectionString);
    const std::string provider = cs.getOr({"Provider"}, "");
    // MSDAORA counts only at the start of the provider; ORACLE counts anywhere in it.
    if (has(provider, "ORACLE") || pos(provider, "MSDAORA") == 0) return true;
    return has(cs.getOr({"Driver"}, ""), "ORACLE");
}

std::string ORACLE_Dicc(const std::string& valor, bool isOracleConnection, const Regional& regional) {
    if (!isOracleConnection) return valor;
    // A text of at most one word is never rewritten, except that LEN becomes LENGTH.
    if (outside::wordCount(valor) <= 1) return outside::upper(valor) == "LEN" ? "LENGTH" : valor;

    std::string text = rowLimit(valor);
    text = lengthFunction(text);
    text = quotedNames(text);
    text = dateLiterals(text, regional);
    text = replace(text, "Charindex", "InStr");
    text = replace(text, "CONVERT(NVARCHAR,", "TO_CHAR(");
    text = replace(text, "CONVERT(INT,", "TO_NUMBER(");
    text = emptyStringTests(text);
    text = dateStyle(text);
    text = replace(text, "SUBSTRING(", "SUBSTR(");
    text = replace(text, "ISNULL(", "NVL(");
    return text;
}

std::string TraduceOracle(const std::string& statement, const std::string& mainConnectionString) {
    if (!usesOracleProvider(mainConnectionString)) return statement;
    // Any "top" statement gets its ROWNUM condition appended at the end. "SELECT TOP 10 * FROM T"
    // gives "SELECT  *  FROM T WHERE ROWNUM <=  10 ".
    if (outside::wordCount(statement) < 2) return outside::upper(statement) == "LEN" ? "LENGTH" : statement;
    if (!has(statement, "top ")) return statement;
    size_t at = pos(statement, "top");
    std::string prefix = statement.substr(0, at);
    std::string rest = statement.substr(at + 3);
    size_t star = rest.find('*');
    if (star == std::string::npos) invalidArgument();
    return prefix + " * " + rest.substr(star + 1) + " WHERE ROWNUM <= " + rest.substr(0, star);
}

std::string SS_TSinonimos(const std::string& sql, bool esAdmin, bool ssConfidencialidad,
                          const std::string& exeName, const std::vector<std::string>& programsKeepingDeposito,
                          const std::vector<std::string>& programsKeepingFamilias) {
    if (esAdmin) return remove(sql, "@Admin_");
    // With confidentiality off, a statement that touches MV_ASIENTOS uses no synonyms at all, for
    // every table it names.
    if (has(sql, "MV_ASIENTOS") && !ssConfidencialidad) return remove(sql, "@Admin_");

    std::string s = fivePatterns(sql, "MA_CUENTAS", "SS_MA_CUENTAS");
    s = replace(s, "{MA_CUENTAS.", "{SS_MA_CUENTAS.");
    // The marker is attached to the name ("@Admin_MA_CUENTAS"), so the patterns above, which need
    // a blank or "(" before the name, leave it alone. Once the marker is found, every
    // SS_MA_CUENTAS in the statement is turned back into the real table.
    if (has(s, "@admin_")) {
        // The marker asks for the real account table in this statement.
        s = replace(s, "@Admin_MA_CUENTAS", "MA_CUENTAS");
        s = replace(s, "SS_MA_CUENTAS", "MA_CUENTAS");
    }
    if (!isOneOf(exeName, programsKeepingDeposito)) s = fivePatterns(s, "V_TA_DEPOSITO", "SS_V_TA_DEPOSITO");
    s = fivePatterns(s, "MV_ASIENTOS", "SS_MV_ASIENTOS");
    if (!isOneOf(exeName, programsKeepingFamilias)) s = fivePatterns(s, "V_TA_FAMILIAS", "SS_V_TA_FAMILIAS");
    s = fivePatterns(s, "V_TA_CAJAS", "SS_V_TA_CAJAS");
    s = fivePatterns(s, "AC_CUENTASDIARIO", "SS_AC_CUENTASDIARIO");
    // The synonym name is used as written, with an underscore that the table name lacks.
    s = fivePatterns(s, "AC_CUENTASDIARIO_CCOSTO", "SS_AC_CUENTAS_DIARIO_CCOSTO");
    return remove(s, "@Admin_");
}

std::string prepareStatement(const std::string& statement, const SynonymTranslator& synonyms) {
    // Synonyms apply only to a text that both creates and drops objects and holds neither DELETE
    // nor the marker: "DROP VIEW V; CREATE VIEW V AS SELECT ... FROM MA_CUENTAS" goes through
    // them. An empty synonyms function leaves the statement unchanged.
    if (!(has(statement, "CREATE") && has(statement, "DROP"))) return remove(statement, "@Admin_");
    if (has(statement, "DELETE") || has(statement, "@ADMIN_")) return remove(statement, "@Admin_");
    return synonyms ? synonyms(statement) : statement;
}

} // namespace ocnp::data
