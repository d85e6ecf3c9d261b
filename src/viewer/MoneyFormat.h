#pragma once
// Amounts as the viewer shows them: the money format of the voucher list and the comparison label, and
// the plain regional number text of totals and of the lines' cells.
#include "base/Currency.h"
#include "base/Regional.h"
#include "base/Variant.h"

#include <string>

namespace ocnp::viewer {

// Decimal counts with a meaning of their own.
inline constexpr int kDecimalsUnchanged = -3; // the amount text comes back as it went in
inline constexpr int kDecimalsCompany = -1;   // the company's CantidadDecimales
inline constexpr int kDecimalsRegional = 0;   // the regional currency digits
inline constexpr int kDecimalsNone = -2;      // no decimals
inline constexpr int kMaxWidth = 25;

// The amount text read as currency, rounded (halves to even) to the decimal count, with or without
// thousands grouping, with the regional separators; fitted to `width` characters (at most 25) when
// width is above 0.
std::string FmtMoneda(const std::string& amount, const Variant& decimals, bool grouping, int width);

// A currency value as plain text in the regional general number form: no grouping, up to four decimals,
// trailing zeros dropped ("1234,5", "-0,25", "7" with a comma region).
std::string generalNumber(Currency value, const Regional& r = Regional::current());

// A database value as plain text in the regional number form: numbers with the regional decimal
// separator and no grouping, dates in the regional short form (with the time when it is not midnight),
// null and empty as "", everything else as its text.
std::string regionalText(const Variant& value, const Regional& r = Regional::current());

} // namespace ocnp::viewer
