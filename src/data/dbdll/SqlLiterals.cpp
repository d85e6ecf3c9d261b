/*
 * Writes values as SQL literal text and takes object names apart for the statement builders. The
 * ADO classifiers share codeIn, which reads a value's type code through typeCodeValue and tests it
 * against a fixed list. SQLValue relies on plainText for regional numbers and day-first dates.
 * AgregaCampo stores SQLValue's output in a FieldList, which ArmaSentencia and ArmaValores later
 * join into INSERT, UPDATE or VALUES text. Several helpers write their result back into the
 * caller's string as well as returning it.
 */
#include "data/dbdll/SqlLiterals.h"

#include "data/dbdll/LookupStatements.h"
#include "data/dialect/TextOps.h"
#include "outside/Utility.h"

#include <algorithm>
#include <initializer_list>

namespace ocnp::data {

namespace {

bool codeIn(const Variant& q, std::initializer_list<int> codes) {
    // A value with no readable type code matches no list, so every classifier returns false for
    // it.
    auto v = typeCodeValue(q);
    if (!v) return false;
    return std::any_of(codes.begin(), codes.end(), [&](int c) { return *v == c; });
}

// The value's plain text as the suite writes it: numbers with the regional decimal separator. Dates
// are written day/month/year whatever the regional settings, the order every session reads them in
// (a regional month-first or year-first text would name another day, or none).
std::string plainText(const Variant& v, const Regional& regional) {
    if (v.isNumeric()) {
        std::string s = v.toString();
        // Every '.' in toString's text becomes the regional separator: under ',' the text "3.5"
        // becomes "3,5".
        std::replace(s.begin(), s.end(), '.', regional.decimalSep);
        return s;
    }
    if (auto d = std::get_if<DateTime>(&v.storage())) {
        // A date with no time of day, midnight included, is written without the time part.
        return d->format(d->secondsOfDay() != 0 ? "dd/mm/yyyy hh:nn:ss" : "dd/mm/yyyy");
    }
    return v.toString();
}

// Length in bytes of the UTF-8 character that ends the text.
size_t lastCharBytes(const std::string& s) {
    // Walks back over UTF-8 continuation bytes (10xxxxxx), up to four bytes in all: a text ending
    // in "ñ" gives 2, an ASCII end gives 1, and an empty text gives 0 through the min.
    size_t n = 1;
    while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80)
        ++n;
    return std::min(n, s.size());
}

// Items are joined with a bare comma and no blank, for either the names or the values.
std::string joined(const FieldList& list, bool names) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ",";
        out += names ? list[i].name : list[i].value;
    }
    return out;
}

} // namespace

bool adodate(const Variant& q) {
    return codeIn(q, {7, 133, 137, 134, 135, 64});
}
bool ADOText(const Variant& q) {
    return codeIn(q, {8, 201, 203, 200, 202, 130, 129});
}
std::string ADOComilla(const Variant& q) {
    // One apostrophe for any code in the date or text lists, and an empty string otherwise.
    return adodate(q) || ADOText(q) ? "'" : "";
}
bool ADONumeric(const Variant& q) {
    return codeIn(q, {20, 14, 5, 3, 131, 4, 2, 16, 21, 19, 18, 17});
}
bool ADOCurrency(const Variant& q) {
    return codeIn(q, {6});
}
bool ADOBoolean(const Variant& q) {
    return codeIn(q, {11});
}

// Under "@", a null or empty value gives a default Currency, a text is parsed with the regional
// separators, and anything else converts directly. Any ',' in the Currency text then becomes '.'.
std::string SQLValue(const Variant& valor, const std::string& Tipo, const Regional& regional) {
    if (Tipo == "@") {
        // A number goes straight to currency, so that its text never meets the regional separator.
        Currency c;
        if (valor.isNull() || valor.isEmpty())
            c = Currency();
        else if (const std::string* s = valor.asString())
            c = outside::textToCurrency(*s, regional);
        else
            c = valor.toCurrency();
        std::string text = c.toString();
        std::replace(text.begin(), text.end(), ',', '.');
        return text;
    }
    // This test comes after the "@" branch, so "@" never yields NULL.
    if (valor.isNull()) return "NULL";
    // The apostrophe inside is doubled, so it's becomes 'it''s'.
    if (Tipo == "'") return "'" + textops::doubleQuotes(plainText(valor, regional)) + "'";
    return plainText(valor, regional);
}

std::string SQLValue2(const Variant& valor, const std::string& Tipo, const Regional& regional) {
    return SQLValue(valor, Tipo, regional);
}

// Only the first dot counts: "S.dbo.T" becomes "dbo.T". A name with no dot is left as it is.
std::string StripOwner(std::string& rsTblName) {
    size_t dot = rsTblName.find('.');
    if (dot != std::string::npos) rsTblName = rsTblName.substr(dot + 1);
    return rsTblName;
}

// "A.B" gives "B" for rnPart and "A" otherwise. With zero or one dot the caller's variable is
// untouched; only the StripOwner path writes it.
std::string stSTF(std::string& rsName, bool rnPart) {
    auto dots = std::count(rsName.begin(), rsName.end(), '.');
    if (dots == 0) return rsName;
    if (dots == 1) {
        size_t dot = rsName.find('.');
        return rnPart ? rsName.substr(dot + 1) : rsName.substr(0, dot);
    }
    return StripOwner(rsName);
}

std::string AddBrackets(const std::string& rObjName) {
    // Only a name that holds a blank and does not start with '[' is wrapped: "My Table" becomes
    // "[My Table]".
    if (rObjName.find(' ') != std::string::npos && (rObjName.empty() || rObjName.front() != '['))
        return "[" + rObjName + "]";
    return rObjName;
}

std::string StripBrackets(const std::string& rsObjName) {
    if (rsObjName.empty() || rsObjName.front() != '[') return rsObjName;
    // A lone "[" has nothing between the brackets.
    if (rsObjName.size() == 1) return "";
    // Drops the first byte and the last character, whatever it is: "[A B]" gives "A B".
    return rsObjName.substr(1, rsObjName.size() - 1 - lastCharBytes(rsObjName.substr(1)));
}

std::string StripConnect(const std::string& rsTblName) {
    size_t arrow = rsTblName.find("->");
    if (arrow == std::string::npos) return rsTblName;
    // The name up to the arrow, less the character before it (the blank of "TABLA ->X").
    std::string before = rsTblName.substr(0, arrow);
    if (before.empty()) return "";
    return before.substr(0, before.size() - lastCharBytes(before));
}

std::string StripFileName(const std::string& rsFileName) {
    // The last separator of either kind wins: "C:\dir/f.txt" gives "C:\dir", and a bare "f.txt"
    // gives "".
    size_t sep = rsFileName.find_last_of("\\/");
    if (sep == std::string::npos) return "";
    return rsFileName.substr(0, sep);
}

void AgregaCampo(FieldList& list, const std::string& campo, std::string& valor, const std::string& tipo,
                 bool first, const Regional& regional) {
    if (first) list.clear();
    // Apostrophes are removed before the NULL test, so "'NULL'" also becomes Null, and the quoting
    // in SQLValue has nothing left to double.
    valor = outside::removeAll(valor, "'");
    FieldValue pair;
    pair.name = campo;
    pair.value = outside::upper(valor) == "NULL" ? "Null" : SQLValue(Variant(valor), tipo, regional);
    list.push_back(std::move(pair));
}

void ArmaSentencia(FieldList& list, std::vector<std::string>& statements, const std::string& table,
                   bool update, std::string& condition, bool keep) {
    std::string statement;
    if (update) {
        std::string pairs;
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) pairs += ",";
            pairs += list[i].name + " = " + list[i].value;
        }
        // The WHERE test looks anywhere in the condition and ignores case, so "ID = 1" becomes "
        // WHERE ID = 1" in the caller's variable.
        if (!outside::containsIgnoreCase(condition, "WHERE")) condition = " WHERE " + condition;
        statement = "UPDATE " + table + " SET " + pairs + " " + condition;
    } else {
        statement =
            "INSERT INTO " + table + " (" + joined(list, true) + ") VALUES (" + joined(list, false) + ")";
    }
    statements.push_back(statement);
    // Blank entries like this one are dropped by scriptBatch.
    statements.emplace_back();
    // Without keep, the list holds one default pair rather than nothing; AgregaCampo with first
    // clears it again.
    if (!keep) list.assign(1, FieldValue{});
}

void ArmaValores(std::string& text, FieldList& list, bool clear) {
    // The text is appended to, not replaced, and clear empties the list completely.
    text += "(" + joined(list, true) + ") VALUES (" + joined(list, false) + ")";
    if (clear) list.clear();
}

} // namespace ocnp::data
