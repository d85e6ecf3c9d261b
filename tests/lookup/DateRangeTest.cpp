// The date-range selector's logic: the named periods on chosen days, the checks made on Enter and the
// public texts the host reads.
#include "lookup/DateRange.h"

#include "base/Clock.h"
#include "base/Regional.h"
#include "base/Steps.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

using namespace ocnp;
using namespace ocnp::lookup;
using ocnp::testing::ScriptedOperator;

namespace {

// Day-first with "/" is the order the expected texts in kPeriods and the Enter cases are written
// in.
Regional dayMonthYear() {
    Regional r;
    r.dateOrder = DateOrder::DMY;
    r.dateSep = '/';
    return r;
}

struct PeriodCase {
    const char* today; // ISO
    const char* period;
    const char* desde;
    const char* hasta;
};

const PeriodCase kPeriods[] = {
    // Sunday 6 December 2026: the week starts today and last week ended yesterday.
    {"2026-12-06", "Fecha", "06/12/2026", "06/12/2026"},
    {"2026-12-06", "Semana Actual", "06/12/2026", "12/12/2026"},
    {"2026-12-06", "Semana Proxima", "13/12/2026", "19/12/2026"},
    {"2026-12-06", "Semana Pasada", "29/11/2026", "05/12/2026"},
    {"2026-12-06", "Mes Actual", "01/12/2026", "31/12/2026"},
    {"2026-12-06", "Mes Pasado", "01/11/2026", "30/11/2026"},
    {"2026-12-06", "Año Actual", "01/01/2026", "31/12/2026"},
    {"2026-12-06", "Año pasado", "01/01/2025", "31/12/2025"},
    {"2026-12-06", "Todo", "01/01/1980", "31/12/2220"},
    // Midweek and Saturday fall in the same week as that Sunday.
    {"2026-12-08", "Semana Actual", "06/12/2026", "12/12/2026"},
    {"2026-12-08", "Semana Pasada", "29/11/2026", "05/12/2026"},
    {"2026-12-12", "Semana Actual", "06/12/2026", "12/12/2026"},
    {"2026-12-12", "Semana Proxima", "13/12/2026", "19/12/2026"},
    // Leap February, and the month after it.
    {"2024-02-14", "Mes Actual", "01/02/2024", "29/02/2024"},
    {"2024-03-31", "Mes Pasado", "01/02/2024", "29/02/2024"},
    {"2023-02-10", "Mes Actual", "01/02/2023", "28/02/2023"},
    // January: last month is December of last year; weeks cross the year.
    {"2027-01-15", "Mes Pasado", "01/12/2026", "31/12/2026"},
    {"2027-01-15", "Año pasado", "01/01/2026", "31/12/2026"},
    {"2027-01-02", "Semana Actual", "27/12/2026", "02/01/2027"},
    {"2027-01-02", "Semana Pasada", "20/12/2026", "26/12/2026"},
    // Names are matched trimmed and ignoring case.
    {"2026-12-06", "  año PASADO ", "01/01/2025", "31/12/2025"},
    {"2026-12-06", "semana actual", "06/12/2026", "12/12/2026"},
};

// The 17:45 time of day is added to show that only the calendar day decides the range.
TEST(DateRangePeriods, EachPeriodOnChosenDays) {
    for (const auto& c : kPeriods) {
        SCOPED_TRACE(std::string(c.today) + " " + c.period);
        auto range =
            periodRange(c.period, *DateTime::parseIso(std::string(c.today) + " 17:45"), dayMonthYear());
        ASSERT_TRUE(range);
        EXPECT_EQ(range->desde, c.desde);
        EXPECT_EQ(range->hasta, c.hasta);
    }
    // Unknown names and the empty name give no range instead of a default one.
    EXPECT_FALSE(periodRange("Quincena", *DateTime::parseIso("2026-12-06"), dayMonthYear()));
    EXPECT_FALSE(periodRange("", *DateTime::parseIso("2026-12-06"), dayMonthYear()));
}

// Under any regional date order every period's texts read back, in that order, as the days above (a
// fixed day-first text would be another day, or none, to a month-first or year-first workstation, and the
// viewer sends the day it reads).
TEST(DateRangePeriods, EachPeriodMeansTheSameDaysUnderEveryRegionalOrder) {
    struct Region {
        const char* name;
        DateOrder order;
        char sep;
    };
    // One month-first, one year-first and one day-first order, each with its own separator.
    const Region kRegions[] = {{"en_US", DateOrder::MDY, '/'}, {"en_CA", DateOrder::YMD, '-'},
                               {"de_DE", DateOrder::DMY, '.'}};
    for (const auto& region : kRegions) {
        Regional r;
        r.dateOrder = region.order;
        r.dateSep = region.sep;
        for (const auto& c : kPeriods) {
            SCOPED_TRACE(std::string(region.name) + " " + c.today + " " + c.period);
            auto range = periodRange(c.period, *DateTime::parseIso(std::string(c.today) + " 17:45"), r);
            ASSERT_TRUE(range);
            // Each text is parsed back under the same regional settings and then printed
            // day-first, so it can be compared with the table.
            const auto desde = r.parseDate(range->desde), hasta = r.parseDate(range->hasta);
            ASSERT_TRUE(desde && hasta) << range->desde << " - " << range->hasta;
            EXPECT_EQ(desde->format("dd/mm/yyyy"), c.desde);
            EXPECT_EQ(hasta->format("dd/mm/yyyy"), c.hasta);
        }
    }
}

// fDiaSem numbers the weekday from 1 for Sunday to 7 for Saturday, as text; a time of day does not
// move the day.
TEST(DateRangePeriods, WeekdayAndLastDayHelpers) {
    EXPECT_EQ(fDiaSem(Variant(*DateTime::parseIso("2026-12-06"))), "1");
    EXPECT_EQ(fDiaSem(Variant(*DateTime::parseIso("2026-12-12 23:00"))), "7");
    // Text dates are read with the global regional settings, so day-first is set here and reset
    // after the text cases.
    Regional::set(dayMonthYear());
    // 08/12/2026 read day-first is Tuesday 8 December, the third day counting from Sunday.
    EXPECT_EQ(fDiaSem(Variant("08/12/2026")), "3");
    // An impossible day, a word, an empty Variant and a plain number all give an empty text rather
    // than an error.
    EXPECT_EQ(fDiaSem(Variant("31/02/2026")), "");
    EXPECT_EQ(fDiaSem(Variant("hoy")), "");
    EXPECT_EQ(fDiaSem(Variant()), "");
    EXPECT_EQ(fDiaSem(Variant(5)), "");
    Regional::reset();

    // Month and year are taken as text; 2024 is a leap year, and 1900 is not (a century not
    // divisible by 400), so February has 28 days.
    EXPECT_EQ(fUltimoDiaDelMes("2", "2024"), 29);
    EXPECT_EQ(fUltimoDiaDelMes("02", "1900"), 28);
    EXPECT_EQ(fUltimoDiaDelMes("12", "2026"), 31);
    EXPECT_EQ(fUltimoDiaDelMes("4", "2026"), 30);
    // A month out of 1 to 12, or one that is not a number, gives 0.
    EXPECT_EQ(fUltimoDiaDelMes("13", "2026"), 0);
    EXPECT_EQ(fUltimoDiaDelMes("x", "2026"), 0);
}

// enterProblem returns the message for the operator, or "" when the Enter is accepted.
TEST(DateRangeEnter, ProblemsFoundOnEnter) {
    struct Case {
        DateField field;
        const char* desde;
        const char* hasta;
        const char* problem;
    } cases[] = {
        {DateField::Desde, "", "", kMsgFechaVacia},
        {DateField::Desde, "   ", "", kMsgFechaVacia},
        {DateField::Desde, "32/01/2026", "", kMsgFechaInvalida},
        {DateField::Desde, "ayer", "", kMsgFechaInvalida},
        {DateField::Desde, "01/02/2026", "", ""},
        // Enter in the from field checks that field only.
        {DateField::Desde, "10/02/2026", "01/02/2026", ""},
        {DateField::Hasta, "10/02/2026", "", kMsgFechaVacia},
        {DateField::Hasta, "10/02/2026", "30/02/2026", kMsgFechaInvalida},
        {DateField::Hasta, "10/02/2026", "01/02/2026", kMsgHastaMenor},
        {DateField::Hasta, "10/02/2026", "10/02/2026", ""},
        {DateField::Hasta, "10/02/2026", "11/02/2026", ""},
        // Day/month order: 02/10 is October, after 10/02.
        {DateField::Hasta, "10/02/2026", "02/10/2026", ""},
        // No from date to compare with.
        {DateField::Hasta, "", "01/02/2026", ""},
        {DateField::Hasta, "nada", "01/02/2026", ""},
    };
    // Every case is checked under day-first settings, which decide how 10/02 and 02/10 are read.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desde) + " | " + c.hasta);
        EXPECT_EQ(enterProblem(c.field, c.desde, c.hasta, dayMonthYear()), c.problem);
    }
    EXPECT_STREQ(kMsgFechaInvalida, "Debe ingresar un formato de fecha válido!!!");
}

// Periods are worked out from the clock and texts read with the global regional settings, so both
// are fixed here and restored in TearDown.
class DateRangeSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Regional::set(dayMonthYear());
        setClock(&manual);
    }
    void TearDown() override {
        setClock(nullptr);
        Regional::reset();
    }
    // Sunday 6 December 2026 at 10:00, the same day the period table starts from.
    ManualClock manual{DateTime::fromCivilOrThrow(2026, 12, 6, 10, 0, 0)};
    // Records each message shown to the operator, with its text, title and style.
    ScriptedOperator op;
};

TEST_F(DateRangeSelectorTest, NewSelectorShowsFechaWithEmptyDates) {
    DateRangeSelector s;
    EXPECT_EQ(s.comboText(), "Fecha");
    EXPECT_EQ(s.fieldText(DateField::Desde), "");
    EXPECT_EQ(s.fieldText(DateField::Hasta), "");
    EXPECT_EQ(s.Fh_Desde, "");
    EXPECT_EQ(s.Fh_Hasta, "");
    EXPECT_EQ(s.PeriodoSeleccionado, "");
}

// Picking a period fills both fields and both public texts at once; a typed name is stored in the
// period list's own spelling, "Año pasado".
TEST_F(DateRangeSelectorTest, PickingAPeriodFillsFieldsAndPublicTexts) {
    DateRangeSelector s;
    ASSERT_TRUE(s.pickPeriod("Semana Pasada"));
    EXPECT_EQ(s.Fh_Desde, "29/11/2026");
    EXPECT_EQ(s.Fh_Hasta, "05/12/2026");
    EXPECT_EQ(s.fieldText(DateField::Desde), "29/11/2026");
    EXPECT_EQ(s.fieldText(DateField::Hasta), "05/12/2026");
    EXPECT_EQ(s.PeriodoSeleccionado, "Semana Pasada");
    s.setComboText("año pasado");
    EXPECT_EQ(s.comboText(), "Año pasado");
    EXPECT_EQ(s.PeriodoSeleccionado, "Año pasado");
    EXPECT_EQ(s.Fh_Desde, "01/01/2025");
}

// An unknown period leaves everything as it was: pickPeriod returns false, setComboText raises
// error 380 and CargarPeriodo raises too.
TEST_F(DateRangeSelectorTest, UnknownPeriodIsRefusedAndDatesStay) {
    DateRangeSelector s;
    s.pickPeriod("Todo");
    EXPECT_FALSE(s.pickPeriod("Quincena"));
    try {
        s.setComboText("Quincena");
        FAIL() << "no error";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.number(), 380);
    }
    EXPECT_THROW(s.CargarPeriodo("Quincena", "01/01/2026", "02/01/2026"), RaisedError);
    EXPECT_EQ(s.comboText(), "Todo");
    EXPECT_EQ(s.Fh_Desde, "01/01/1980");
    EXPECT_EQ(s.fieldText(DateField::Desde), "01/01/1980");
}

// The period fills the fields first; then each date that parses replaces its field, and one that
// does not leaves the period's date (31/12/2026).
TEST_F(DateRangeSelectorTest, CargarPeriodoTakesOnlyValidDatesIntoTheFields) {
    DateRangeSelector s;
    s.CargarPeriodo("Mes Actual", "05/12/2026", "no es fecha");
    EXPECT_EQ(s.fieldText(DateField::Desde), "05/12/2026");
    EXPECT_EQ(s.fieldText(DateField::Hasta), "31/12/2026");
    // The public texts follow the fields when the focus leaves them.
    EXPECT_EQ(s.Fh_Desde, "01/12/2026");
    s.focusLost();
    EXPECT_EQ(s.Fh_Desde, "05/12/2026");
    // An empty period keeps the current one and its dates; only the valid date given changes its
    // field.
    s.CargarPeriodo("", "", "20/12/2026");
    EXPECT_EQ(s.fieldText(DateField::Desde), "05/12/2026");
    EXPECT_EQ(s.fieldText(DateField::Hasta), "20/12/2026");
    EXPECT_EQ(s.comboText(), "Mes Actual");
}

// Enter in the from field checks it alone and copies it to the public text; Enter in the to field
// compares with the from date and, on a problem, returns false and shows the message as a critical
// OK-only box.
TEST_F(DateRangeSelectorTest, EnterTellsTheOperatorAndKeepsThePublicTexts) {
    DateRangeSelector s;
    s.setFieldText(DateField::Desde, "10/12/2026");
    s.setFieldText(DateField::Hasta, "01/12/2026");
    EXPECT_TRUE(s.enter(DateField::Desde));
    EXPECT_EQ(s.Fh_Desde, "10/12/2026");
    EXPECT_TRUE(op.asked.empty());

    EXPECT_FALSE(s.enter(DateField::Hasta));
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text, "La fecha hasta no puede ser menor a la fecha desde");
    EXPECT_EQ(op.asked[0].title, "Aviso al Operador");
    EXPECT_EQ(op.asked[0].style, kOkOnly | kCritical);

    s.setFieldText(DateField::Hasta, "31/12/2026");
    EXPECT_TRUE(s.enter(DateField::Hasta));
    EXPECT_EQ(s.Fh_Hasta, "31/12/2026");
}

// Leaving a field copies its text to the public one with no check and no message, even when the
// text is not a date.
TEST_F(DateRangeSelectorTest, LeavingAFieldReportsWhatWasTypedUnchecked) {
    DateRangeSelector s;
    s.setFieldText(DateField::Desde, "99/99/9999");
    s.focusLost();
    EXPECT_EQ(s.Fh_Desde, "99/99/9999");
    EXPECT_TRUE(op.asked.empty());
}

} // namespace
