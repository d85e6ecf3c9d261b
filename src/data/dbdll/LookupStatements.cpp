/*
 * Builds the SQL text of table lookups (existence, row data, largest, smallest and last code) and
 * of adding a column. Each lookup turns its type code into a LookupKind, and that kind decides how
 * the searched value is written. Text goes between apostrophes with inner apostrophes doubled.
 * Dates are inserted as given, or between # in tableDataStatement. Numbers are rewritten by
 * numberLiteral, and any other kind is pasted as given. Table names, column names and conditions
 * are always concatenated unchanged.
 */
#include "data/dbdll/LookupStatements.h"

#include "data/dialect/TextOps.h"
#include "outside/Utility.h"

#include <cerrno>
#include <cstdlib>

namespace ocnp::data {

using outside::trim;
using textops::doubleQuotes;

// The text must read as a number from end to end once trimmed. So " 8 " gives 8, while "8x", ""
// and a value out of range give nothing.
std::optional<double> typeCodeValue(const Variant& typeCode) {
    if (typeCode.isNull()) return std::nullopt;
    if (const std::string* s = typeCode.asString()) {
        std::string t = trim(*s);
        if (t.empty()) return std::nullopt;
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(t.c_str(), &end);
        if (end != t.c_str() + t.size() || errno == ERANGE) return std::nullopt;
        return v;
    }
    if (typeCode.asObject()) return std::nullopt;
    return typeCode.toDouble();
}

LookupKind lookupKindOf(const Variant& typeCode) {
    auto v = typeCodeValue(typeCode);
    if (!v) return LookupKind::Other;
    // The comparisons are exact, so 8.5 is Other.
    if (*v == 8) return LookupKind::Text;
    if (*v == 7) return LookupKind::Date;
    if (*v == 3 || *v == 4 || *v == 5) return LookupKind::Number;
    return LookupKind::Other;
}

std::string numberLiteral(const std::string& value) {
    // The value is read with leadingNumber and written back through a Variant's text form.
    return Variant(leadingNumber(value)).toString();
}

double numberFromText(const std::string& text) {
    return leadingNumber(text);
}

namespace {
// " " when the condition already holds " WHERE ", " WHERE " otherwise.
std::string whereFor(const std::string& condicion) {
    // The blanks are part of the search, and case is ignored. So "a=1" becomes " WHERE a=1", while
    // " where a=1" only gets a blank before it.
    return outside::containsIgnoreCase(condicion, " WHERE ") ? " " : " WHERE ";
}
} // namespace

std::string existsInTableStatement(const std::string& tabla, const std::string& valorBuscado,
                                   const std::string& campo, const Variant& tipodato,
                                   const std::string& condicion) {
    // A non-empty condition replaces the value match completely; the value, the column and the
    // type code are then ignored.
    if (!condicion.empty())
        return "SELECT TOP 1 * FROM " + tabla + " with(nolock) " + whereFor(condicion) + condicion;
    switch (lookupKindOf(tipodato)) {
    case LookupKind::Text:
        // Both the column and the value are trimmed. For example, " O'Brien " becomes 'O''Brien'.
        return "SELECT TOP 1  * FROM " + tabla + " with(nolock)  WHERE LTRIM(RTRIM(" + campo + ")) ='" +
               doubleQuotes(trim(valorBuscado)) + "'";
    case LookupKind::Date:
        // The date goes in trimmed but unquoted, so the caller must pass it in a form the server
        // accepts.
        return "SELECT TOP 1 * FROM " + tabla + " with(nolock)  WHERE " + campo + " = " + trim(valorBuscado) +
               " ";
    case LookupKind::Number:
        return "SELECT TOP 1 * FROM " + tabla + " with(nolock)  WHERE " + campo + " = " +
               numberLiteral(valorBuscado);
    default:
        // Values of other kinds go in untrimmed and unquoted.
        return "SELECT TOP 1 * FROM " + tabla + " with(nolock)  WHERE " + campo + " = " + valorBuscado;
    }
}

std::string existsInTableSTStatement(const std::string& tabla, const std::string& valorBuscado,
                                     const std::string& campo, const Variant& tipodato,
                                     const std::string& condicion) {
    // Unlike existsInTableStatement this has no TOP 1, so every matching row is returned.
    if (!condicion.empty())
        return "SELECT * FROM " + tabla + " with(nolock)  " + whereFor(condicion) + condicion;
    std::string head = "SELECT * FROM " + tabla + " with(nolock)   WHERE " + campo;
    switch (lookupKindOf(tipodato)) {
    case LookupKind::Text:
        // Neither the column nor the value is trimmed here, unlike the text case of
        // existsInTableStatement.
        return head + " ='" + doubleQuotes(valorBuscado) + "'";
    case LookupKind::Date:
        return head + " = " + trim(valorBuscado) + " ";
    case LookupKind::Number:
        return head + " = " + numberLiteral(valorBuscado);
    default:
        return head + " = " + valorBuscado;
    }
}

std::string tableDataStatement(const std::string& tabla, const std::string& valorBuscado,
                               const std::string& campo, Variant& tipodato, const std::string& condicion,
                               bool usaTrim) {
    // This runs before the kind is chosen, so the caller's variable holds 8 from here on.
    if (const std::string* s = tipodato.asString(); s && *s == "'") tipodato = Variant(8);
    // A condition of only blanks is kept as it stands, without " AND ". Any other condition
    // becomes " AND " + condition.
    std::string a = trim(condicion).empty() ? condicion : " AND " + condicion;
    std::string head = "SELECT TOP 1 * FROM " + tabla + " with(nolock)  WHERE ";
    switch (lookupKindOf(tipodato)) {
    case LookupKind::Text:
        if (usaTrim)
            return head + "LTRIM(RTRIM(" + campo + ")) ='" + doubleQuotes(trim(valorBuscado)) + "' " + a;
        return head + campo + " ='" + doubleQuotes(valorBuscado) + "' " + a;
    case LookupKind::Date:
        // Only this statement puts dates between # marks.
        return head + campo + " = #" + trim(valorBuscado) + "# " + a;
    case LookupKind::Number:
        // There is no blank before the condition, which carries its own. For example, "12.50" with
        // "x=1" gives "= 12.5 AND x=1".
        return head + campo + " = " + numberLiteral(valorBuscado) + a;
    default:
        return head + campo + " = " + valorBuscado + a;
    }
}

std::string maximumStatement(const std::string& queTabla, const std::string& queCampo,
                             const std::optional<std::string>& condicion) {
    // There is no with(nolock) here, unlike minimumStatement. The condition is trimmed.
    std::string s = "SELECT MAX(" + queCampo + ") AS MAYOR FROM " + queTabla;
    if (condicion) s += " WHERE " + trim(*condicion);
    return s;
}

bool needsArticleCodeRerun(const std::string& queTabla, const std::string& mayor) {
    // The table name is compared ignoring case. For example, " 012" calls for the re-run; an empty
    // value does not.
    if (!outside::equalsIgnoreCase(queTabla, "V_MA_ARTICULOS")) return false;
    std::string t = trim(mayor);
    return !t.empty() && t.front() == '0';
}

std::string articleCodeCondition(const std::optional<std::string>& condicion) {
    // A missing or empty condition gives only the article filter, with its leading blank;
    // maximumStatement trims that blank away.
    if (!condicion || condicion->empty()) return " substring(ltrim(idarticulo),1,1)<>'0'";
    return *condicion + " and substring(ltrim(idarticulo),1,1)<>'0'";
}

std::string minimumStatement(const std::string& queTabla, const std::string& queCampo,
                             const std::optional<std::string>& condicion) {
    std::string s = "SELECT MIN(" + queCampo + ") AS MENOR FROM " + queTabla + "  with(nolock) ";
    if (condicion) s += " WHERE " + trim(*condicion);
    return s;
}

std::string lastCodeStatement(const std::string& queTabla, const std::string& queCampo,
                              const std::string& condicion) {
    std::string s = "SELECT MAX(" + queCampo + ") AS MAYOR FROM " + queTabla;
    // Unlike maximumStatement, a blank condition adds no WHERE, and the condition is not trimmed.
    if (!trim(condicion).empty()) s += " WHERE " + condicion;
    return s;
}

std::string addFieldStatement(const std::string& tabla, const std::string& campo, const std::string& tipo,
                              bool permiteNulos, const std::optional<std::string>& valorDefault) {
    std::string n = permiteNulos ? " Null " : " Not Null ";
    std::string d;
    if (valorDefault)
        d = " CONSTRAINT DF_" + trim(tabla) + "_" + trim(campo) + " DEFAULT (" + *valorDefault + ")";
    // The table name after "dbo." is not trimmed.
    return "ALTER TABLE dbo." + tabla + " ADD " + campo + " " + tipo + n + d;
}

} // namespace ocnp::data
