#pragma once
// The statements of the table lookups and of the column-adding operation, produced exactly as the
// rest of the suite writes them (every blank counts: the server's plan cache and the suite's traces
// see the same texts).
#include "base/Variant.h"

#include <optional>
#include <string>

namespace ocnp::data {

// How a type code (compared as a value: the number 8 and the text "8" match) writes the searched value.
enum class LookupKind { Text, Date, Number, Other };
// 8 text, 7 date, 3, 4 and 5 numbers; anything else, null included, is Other.
LookupKind lookupKindOf(const Variant& typeCode);
// The type code as a number when it is one (a number, or a text that reads entirely as a number).
std::optional<double> typeCodeValue(const Variant& typeCode);

// The searched value as a number literal: read by the locale-free rule, written with "." and no
// blanks or group separators. "12.50" gives 12.5, "12,5" gives 12, a text without digits 0.
std::string numberLiteral(const std::string& value);
// The number held by a value's text, by the same rule (empty text gives 0).
double numberFromText(const std::string& text);

// Text values go between apostrophes with any apostrophe inside doubled, so that a value cannot end
// its literal early.
std::string existsInTableStatement(const std::string& tabla, const std::string& valorBuscado,
                                   const std::string& campo, const Variant& tipodato,
                                   const std::string& condicion);
std::string existsInTableSTStatement(const std::string& tabla, const std::string& valorBuscado,
                                     const std::string& campo, const Variant& tipodato,
                                     const std::string& condicion);
// DatosTabla: a type code "'" means text; the caller's variable then holds 8.
std::string tableDataStatement(const std::string& tabla, const std::string& valorBuscado,
                               const std::string& campo, Variant& tipodato, const std::string& condicion,
                               bool usaTrim);

// BuscaMaximo's statement for the condition as it stands (a given condition, even an empty one,
// adds " WHERE ").
std::string maximumStatement(const std::string& queTabla, const std::string& queCampo,
                             const std::optional<std::string>& condicion);
// True when the largest value found calls for the one re-run of the article-code check: the table is
// V_MA_ARTICULOS and the trimmed value starts with "0".
bool needsArticleCodeRerun(const std::string& queTabla, const std::string& mayor);
// The condition extended so that article codes starting with "0" do not count.
std::string articleCodeCondition(const std::optional<std::string>& condicion);

std::string minimumStatement(const std::string& queTabla, const std::string& queCampo,
                             const std::optional<std::string>& condicion);
std::string lastCodeStatement(const std::string& queTabla, const std::string& queCampo,
                              const std::string& condicion);

std::string addFieldStatement(const std::string& tabla, const std::string& campo, const std::string& tipo,
                              bool permiteNulos, const std::optional<std::string>& valorDefault);

} // namespace ocnp::data
