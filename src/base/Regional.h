#pragma once
// The workstation's regional formats. Read from the process locale; tests set them.
#include "base/DateTime.h"

#include <optional>
#include <string>

namespace ocnp {

enum class DateOrder { DMY, MDY, YMD };

struct Regional {
    char decimalSep = ',';
    char groupSep = '.';
    DateOrder dateOrder = DateOrder::DMY;
    char dateSep = '/';
    int currencyDigits = 2;

    // From the process locale (LC_NUMERIC, LC_MONETARY, LC_TIME). The "C"/"POSIX" locale, which says
    // nothing of a region, gives the Spanish (Argentina) conventions above.
    static Regional fromLocale();
    static const Regional& current();
    static void set(const Regional& r);
    static void reset(); // back to fromLocale()

    // A date typed or stored as text, read in this regional order: d/m/yyyy, d-m-yy, also with a time
    // "hh:mm[:ss]" after a blank; ISO "yyyy-mm-dd" always. nullopt when not a real date.
    std::optional<DateTime> parseDate(const std::string& text) const;
    // The short date: dd/mm/yyyy in the regional order and separator.
    std::string shortDate(const DateTime& d) const;
};

} // namespace ocnp
