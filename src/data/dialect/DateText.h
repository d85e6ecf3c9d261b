#pragma once
// Reading the date texts the system writes (day/month/year, as SQL Server reads them under
// DATEFORMAT dmy) and the ISO texts the embedded engine stores.
#include "base/DateTime.h"

#include <optional>
#include <string>

namespace ocnp::data::dialect {

// "d/m/yyyy", "d/m/yyyy h:mm" or "d/m/yyyy h:mm:ss[.fff]" (separators "/", "-" or "." used alike);
// fractions of a second are dropped. nullopt unless the whole text is such a date and it exists.
// With monthFirst the order is month/day/year (CONVERT style 101).
std::optional<DateTime> parseDayMonthYear(const std::string& text, bool monthFirst = false);

// Any date text the functions accept: ISO ("yyyy-mm-dd[ hh:mm[:ss[.fff]]]", "T" allowed),
// "yyyymmdd" and day/month/year. Blanks around it are ignored.
std::optional<DateTime> parseAnyDate(const std::string& text, bool monthFirst = false);

// "1/2/2026", "01-02-26 10:00": three numbers with date separators, whatever their order.
bool looksLikeNumericDate(const std::string& text);

} // namespace ocnp::data::dialect
