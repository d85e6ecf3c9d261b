/*
 * Computes date ranges for named periods and checks typed dates for a selector of two dates.
 * periodRange turns a period name and the current time into start and end texts in the regional
 * short-date format. pickPeriod stores them in Fh_Desde and Fh_Hasta, and MostrarFechas copies
 * them into the two fields. enter checks a field with enterProblem, then focusLost copies the
 * fields back, so values flow both ways between the field texts and the Fh_ pair.
 */
#include "lookup/DateRange.h"

#include "base/Clock.h"
#include "base/Operator.h"
#include "base/Steps.h"
#include "outside/Utility.h"

#include <charconv>

namespace ocnp::lookup {

using outside::equalsIgnoreCase;
using outside::trim;

namespace {

// Blanks are trimmed first; empty text, any leftover character or a value outside int gives no
// number, e.g. " 7 " is 7 and "7a" is none.
std::optional<int> wholeNumber(const std::string& text) {
    const std::string t = trim(text);
    int v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return v;
}

// The days from the first of one month to the last of another, as the regional settings write dates.
DateTexts months(int year, int firstMonth, int lastYear, int lastMonth, const Regional& regional) {
    return {regional.shortDate(DateTime::fromCivilOrThrow(year, firstMonth, 1)),
            regional.shortDate(
                DateTime::fromCivilOrThrow(lastYear, lastMonth, daysInMonth(lastYear, lastMonth)))};
}

} // namespace

const std::vector<std::string>& periodNames() {
    static const std::vector<std::string> names = {"Fecha",         "Semana Actual", "Semana Proxima",
                                                   "Semana Pasada", "Mes Actual",    "Año Actual",
                                                   "Mes Pasado",    "Año pasado",    "Todo"};
    return names;
}

int fUltimoDiaDelMes(const std::string& Mes, const std::string& Anio) {
    auto m = wholeNumber(Mes);
    auto y = wholeNumber(Anio);
    // Yields 0 for a non-number, a month outside 1..12 or a year outside 100..9999, e.g. "13" as
    // the month; otherwise daysInMonth decides.
    if (!m || !y || *m < 1 || *m > 12 || *y < 100 || *y > 9999) return 0;
    return daysInMonth(*y, *m);
}

std::string fDiaSem(const Variant& fecha) {
    std::optional<DateTime> d;
    // Only Date and string variants are converted; any other type, or a string that gives no date,
    // yields an empty text.
    if (fecha.type() == VarType::Date || fecha.isString()) d = fecha.toDate();
    return d ? std::to_string(d->weekday()) : "";
}

std::optional<DateTexts> periodRange(const std::string& periodo, const DateTime& now,
                                     const Regional& regional) {
    const std::string p = trim(periodo);
    const DateTime today = now.date();
    const CivilTime c = today.civil();
    auto shortDate = [&](const DateTime& d) { return regional.shortDate(d); };
    // Goes back weekday - 1 days to the day numbered 1 in the week, e.g. weekday 4 goes back 3
    // days.
    const DateTime sunday = today.addDays(-(today.weekday() - 1));

    if (equalsIgnoreCase(p, "Fecha")) return DateTexts{shortDate(today), shortDate(today)};
    if (equalsIgnoreCase(p, "Semana Actual"))
        return DateTexts{shortDate(sunday), shortDate(sunday.addDays(6))};
    if (equalsIgnoreCase(p, "Semana Proxima"))
        return DateTexts{shortDate(sunday.addDays(7)), shortDate(sunday.addDays(13))};
    if (equalsIgnoreCase(p, "Semana Pasada")) {
        // The day before the current week's day 1, so the range is the seven days that end there;
        // weekday 1 goes back one day.
        const DateTime saturday = today.addDays(-today.weekday());
        return DateTexts{shortDate(saturday.addDays(-6)), shortDate(saturday)};
    }
    // Every period in the workstation's order, as the field shows dates and the viewer reads them.
    if (equalsIgnoreCase(p, "Mes Actual")) return months(c.year, c.month, c.year, c.month, regional);
    // January wraps to December of the previous year.
    if (equalsIgnoreCase(p, "Mes Pasado"))
        return c.month == 1 ? months(c.year - 1, 12, c.year - 1, 12, regional)
                            : months(c.year, c.month - 1, c.year, c.month - 1, regional);
    if (equalsIgnoreCase(p, "Año Actual")) return months(c.year, 1, c.year, 12, regional);
    if (equalsIgnoreCase(p, "Año Pasado")) return months(c.year - 1, 1, c.year - 1, 12, regional);
    // A fixed span from 1 January 1980 to 31 December 2220.
    if (equalsIgnoreCase(p, "Todo")) return months(1980, 1, 2220, 12, regional);
    return std::nullopt;
}

std::string enterProblem(DateField field, const std::string& desdeText, const std::string& hastaText,
                         const Regional& regional) {
    const std::string& own = field == DateField::Desde ? desdeText : hastaText;
    // Checks run in order: the field's own text is blank, then it does not parse. Only Hasta is
    // compared with Desde, and an unparseable Desde never blocks it. An empty result means no
    // problem.
    if (trim(own).empty()) return kMsgFechaVacia;
    auto date = regional.parseDate(trim(own));
    if (!date) return kMsgFechaInvalida;
    if (field == DateField::Hasta) {
        auto from = regional.parseDate(trim(desdeText));
        if (from && *from > *date) return kMsgHastaMenor;
    }
    return "";
}

DateRangeSelector::DateRangeSelector() {
    // Only the combo text starts at the first period; the dates start empty, because focusLost
    // copies the cleared fields into the Fh_ pair.
    combo_ = periodNames().front();
    fields_[0].clear();
    fields_[1].clear();
    focusLost();
}

bool DateRangeSelector::pickPeriod(const std::string& periodo) {
    std::string item;
    // Matching ignores case after trimming, so the spelling stored is the list's own. An unknown
    // period leaves everything unchanged.
    for (const auto& n : periodNames())
        if (equalsIgnoreCase(n, trim(periodo))) item = n;
    if (item.empty()) return false;
    combo_ = item;
    // When no range comes back, the previous dates stay and are shown again.
    if (auto range = periodRange(item, clock().now())) {
        Fh_Desde = range->desde;
        Fh_Hasta = range->hasta;
    }
    MostrarFechas();
    PeriodoSeleccionado = trim(item);
    return true;
}

void DateRangeSelector::setComboText(const std::string& periodo) {
    // An unknown period raises error 380 instead of returning false.
    if (!pickPeriod(periodo)) throw RaisedError(380, "Valor de propiedad no válido", "FhOcx");
}

void DateRangeSelector::MostrarFechas() {
    fields_[0] = Fh_Desde;
    fields_[1] = Fh_Hasta;
}

void DateRangeSelector::CargarPeriodo(const std::string& Periodo, const std::string& FechaD,
                                      const std::string& FechaH) {
    if (!Periodo.empty()) setComboText(Periodo);
    const Regional& r = Regional::current();
    // A date that does not parse leaves the field's earlier text; the Fh_ pair is not updated
    // until focusLost.
    if (r.parseDate(trim(FechaD))) fields_[0] = FechaD;
    if (r.parseDate(trim(FechaH))) fields_[1] = FechaH;
}

bool DateRangeSelector::enter(DateField f) {
    const std::string problem = enterProblem(f, fields_[0], fields_[1]);
    if (!problem.empty()) {
        // On a problem the Fh_ pair keeps its earlier values.
        currentOperator().messageBox(problem, kOkOnly | kCritical, kAvisoOperador);
        return false;
    }
    focusLost();
    return true;
}

void DateRangeSelector::focusLost() {
    Fh_Desde = fields_[0];
    Fh_Hasta = fields_[1];
}

} // namespace ocnp::lookup
