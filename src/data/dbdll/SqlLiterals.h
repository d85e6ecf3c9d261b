#pragma once
// Values written as SQL literal text, the field-type classifiers, the helpers that take object and file
// names apart, and the field list from which INSERT and UPDATE statements are built.
#include "base/Regional.h"
#include "base/Variant.h"

#include <string>
#include <vector>

namespace ocnp::data {

// ADO field type codes, compared as values (the number 7 and the text "7" both match).
bool adodate(const Variant& Qtype);
bool ADOText(const Variant& Qtype);
std::string ADOComilla(const Variant& Qtype); // "'" for dates and texts, "" otherwise
bool ADONumeric(const Variant& Qtype);
bool ADOCurrency(const Variant& Qtype);
bool ADOBoolean(const Variant& Qtype);

// The literal text of a value for a type marker:
//   "@"  a number with "." as decimal point and no group separators, whatever the regional settings
//        (a text is read with the regional separators); null gives 0;
//   "'"  between apostrophes (an apostrophe inside is doubled); null gives NULL;
//   else the value's plain text (numbers in the regional form); null gives NULL.
// Dates, quoted or not, are written dd/mm/yyyy[ hh:mm:ss] whatever the regional settings.
std::string SQLValue(const Variant& valor, const std::string& Tipo,
                     const Regional& regional = Regional::current());
std::string SQLValue2(const Variant& valor, const std::string& Tipo,
                      const Regional& regional = Regional::current());

// One part of a two-part name: after the "." (rnPart true) or before it. With two or more dots the
// owner is stripped instead (the caller's variable receives it) whatever rnPart says.
std::string stSTF(std::string& rsName, bool rnPart);
std::string AddBrackets(const std::string& rObjName);
std::string StripBrackets(const std::string& rsObjName);
std::string StripConnect(const std::string& rsTblName);
// Everything after the first "."; the caller's variable receives the result.
std::string StripOwner(std::string& rsTblName);
// The folder of a file name, without its final separator; empty when there is none.
std::string StripFileName(const std::string& rsFileName);

// ---- the field list of the shared module ----

struct FieldValue {
    std::string name;
    std::string value; // the literal text
    bool operator==(const FieldValue&) const = default;
};
using FieldList = std::vector<FieldValue>;

// Adds one pair (with `first`, the list starts afresh with it). Apostrophes are removed from the value
// (the caller's variable receives it); the value "NULL" in any case is written as Null.
void AgregaCampo(FieldList& list, const std::string& campo, std::string& valor, const std::string& tipo,
                 bool first, const Regional& regional = Regional::current());
// Appends an UPDATE (name = value pairs, the condition gets " WHERE " when it lacks it; the caller's
// variable receives it) or an INSERT, then an empty entry, to the statement list. Without `keep` the
// field list starts afresh (one empty pair).
void ArmaSentencia(FieldList& list, std::vector<std::string>& statements, const std::string& table,
                   bool update, std::string& condition, bool keep);
// Appends "(names) VALUES (values)" to the text; with `clear` the field list is emptied.
void ArmaValores(std::string& text, FieldList& list, bool clear);

} // namespace ocnp::data
