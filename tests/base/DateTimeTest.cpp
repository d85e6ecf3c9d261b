/*
 * Tests DateTime, which counts days from 30 December 1899 as day zero and keeps the time of day as
 * the fraction of a day. Civil fields pass through validation: fromCivil returns an empty optional
 * for a date or time that does not exist, fromCivilOrThrow throws invalid_argument, and
 * fromOleDate throws out_of_range for a count it cannot hold. The tests also cover ISO parsing and
 * printing with milliseconds, the format codes, leap years and weekdays numbered from Sunday.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ocnp {
namespace {

// The cases cover day zero, the years 100 and 9999 at the ends of the range, and 1900, where 28
// February is followed by 1 March because 1900 is not a leap year. Each date must survive civil()
// and the toIso and parseIso round trip.
TEST(DateTime, CivilDatesRoundTripAcrossTheCalendar) {
    const CivilTime cases[] = {
        {1899, 12, 30, 0, 0, 0},    {1900, 1, 1, 0, 0, 0},  {1900, 2, 28, 23, 59, 59}, {1900, 3, 1, 0, 0, 0},
        {2000, 2, 29, 12, 0, 0},    {2024, 2, 29, 6, 7, 8}, {2026, 12, 31, 9, 15, 2},  {100, 1, 1, 0, 0, 0},
        {9999, 12, 31, 23, 59, 59}, {1753, 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = DateTime::fromCivil(c);
        ASSERT_TRUE(d) << c.year << "-" << c.month << "-" << c.day;
        CivilTime back = d->civil();
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        EXPECT_EQ(back.hour, c.hour);
        EXPECT_EQ(back.minute, c.minute);
        EXPECT_EQ(back.second, c.second);
        // Both sides are optionals, so a failed parse compares unequal instead of crashing.
        EXPECT_EQ(DateTime::parseIso(d->toIso()), d) << d->toIso();
    }
}

TEST(DateTime, DayCountsMatchTheSuites) {
    // Day zero is 30 December 1899; 1 January 1900 is day 2; 31 December 2026 is day 46387.
    EXPECT_EQ(DateTime().toOleDate(), 0.0);
    // Day zero is 30 December, so 31 December 1899 is day 1 and 1 January 1900 is day 2.
    EXPECT_EQ(DateTime::fromCivilOrThrow(1900, 1, 1).toOleDate(), 2.0);
    EXPECT_EQ(DateTime::fromCivilOrThrow(2026, 12, 31).toOleDate(), 46387.0);
    // 18:00 is three quarters of a day, so the day count gains .75.
    EXPECT_EQ(DateTime::fromCivilOrThrow(2026, 12, 31, 18).toOleDate(), 46387.75);
    EXPECT_EQ(DateTime::fromOleDate(46387.75), DateTime::fromCivilOrThrow(2026, 12, 31, 18));
    EXPECT_EQ(DateTime::fromCivilOrThrow(2024, 3, 1).addDays(-1), DateTime::fromCivilOrThrow(2024, 2, 29));
    EXPECT_EQ(DateTime::fromCivilOrThrow(2024, 3, 1, 10, 30).date(), DateTime::fromCivilOrThrow(2024, 3, 1));
    // 10 h × 3600 + 30 min × 60 + 5 s = 37805.
    EXPECT_EQ(DateTime::fromCivilOrThrow(2024, 3, 1, 10, 30, 5).secondsOfDay(), 37805);
    // 1e300 days and NaN fall outside any representable date, so fromOleDate throws instead of
    // giving a value.
    EXPECT_THROW(DateTime::fromOleDate(1e300), std::out_of_range);
    EXPECT_THROW(DateTime::fromOleDate(std::numeric_limits<double>::quiet_NaN()), std::out_of_range);
}

// The years 99 and 10000 lie outside the accepted range, and hour 24, minute 60 and second 60 are
// all refused, so no leap second exists. Fields left out of a case default to zero.
TEST(DateTime, RejectsDatesAndTimesThatDoNotExist) {
    const CivilTime bad[] = {
        {2023, 2, 29}, {1900, 2, 29},    {2024, 4, 31},       {2024, 13, 1},
        {2024, 0, 1},  {2024, 1, 0},     {2024, 1, 32},       {99, 1, 1},
        {10000, 1, 1}, {2024, 1, 1, 24}, {2024, 1, 1, 0, 60}, {2024, 1, 1, 0, 0, 60},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(DateTime::fromCivil(c)) << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
    EXPECT_THROW(DateTime::fromCivilOrThrow(2023, 2, 29), std::invalid_argument);
}

TEST(DateTime, LeapYearsAndMonthLengths) {
    struct Case {
        int year;
        bool leap;
    } cases[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}};
    // The Gregorian rule applies: a year divisible by 100 is a leap year only if it is also
    // divisible by 400, so 2100 is not one and 2400 is.
    for (const auto& c : cases) {
        EXPECT_EQ(isLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(daysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
    }
    EXPECT_EQ(daysInMonth(2024, 4), 30);
    EXPECT_EQ(daysInMonth(2024, 12), 31);
    // An invalid month gives 0 days rather than an error.
    EXPECT_EQ(daysInMonth(2024, 13), 0);
}

// Weekdays run from 1 for Sunday to 7 for Saturday, and day zero was a Saturday. 1800 has a
// negative day count and must still land within 1..7.
TEST(DateTime, WeekdayCountsFromSunday) {
    struct Case {
        int y, m, d, weekday;
    } cases[] = {
        {1899, 12, 30, 7}, // Saturday
        {1899, 12, 31, 1}, // Sunday
        {2024, 2, 29, 5},  // Thursday
        {2026, 12, 31, 5}, // Thursday
        {2026, 12, 12, 7}, // Saturday
        {1800, 1, 1, 4},   // Wednesday, before day zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTime::fromCivilOrThrow(c.y, c.m, c.d).weekday(), c.weekday)
            << c.y << "-" << c.m << "-" << c.d;
}

// In these patterns "mm" means minutes after an hour code or before "ss" and the month elsewhere,
// and "nn" always means minutes. The single letters "d", "m" and "h" drop the leading zero, and
// other characters, such as brackets, are copied as they are.
TEST(DateTime, FormatsWithTheSuitesCodes) {
    const DateTime t = DateTime::fromCivilOrThrow(2026, 3, 7, 9, 5, 2);
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"dd/mm/yy hh:mm", "07/03/26 09:05"},
        {"mm-dd-yyyy", "03-07-2026"},
        {"hh:mm:ss", "09:05:02"},
        {"dd/mm/yyyy", "07/03/2026"},
        {"d/m/yyyy", "7/3/2026"},
        {"yyyymmdd", "20260307"},
        {"hh:nn", "09:05"},
        {"h:mm", "9:05"},
        {"mm:ss", "05:02"},
        {"[dd] mm", "[07] 03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.format(c.pattern), c.text) << c.pattern;
    // Every field at its largest checks that nothing carries over into the next field.
    EXPECT_EQ(DateTime::fromCivilOrThrow(2026, 12, 31, 23, 59, 59).format("mm-dd-yyyy hh:mm:ss"),
              "12-31-2026 23:59:59");
}

// Accepted forms are a date alone, or a date with a space or "T" and hh:mm, optional seconds and a
// fraction of one or more digits. Every field must be zero-padded to its width with no sign or
// space. A trailing character, a dangling colon or a dangling dot rejects the whole text.
TEST(DateTime, ParsesIsoTextsOnly) {
    struct Case {
        const char* text;
        std::optional<CivilTime> want;
        // The fraction is cut to milliseconds, not rounded: ".9999" keeps 999 and stays in second
        // 10, and ".1" means 100.
        int ms = 0; // the fraction's milliseconds are kept
    } cases[] = {
        {"2024-02-29", CivilTime{2024, 2, 29}},
        {"2024-02-29 13:45", CivilTime{2024, 2, 29, 13, 45, 0}},
        {"2024-02-29T13:45:10", CivilTime{2024, 2, 29, 13, 45, 10}},
        {"2024-02-29 13:45:10.250", CivilTime{2024, 2, 29, 13, 45, 10}, 250},
        {"2024-02-29 13:45:10.1", CivilTime{2024, 2, 29, 13, 45, 10}, 100},
        {"2024-02-29 13:45:10.9999", CivilTime{2024, 2, 29, 13, 45, 10}, 999},
        {"2023-02-29", std::nullopt},
        {"2024-04-31", std::nullopt},
        {"2024-2-29", std::nullopt},
        {"2024- 2-29", std::nullopt},
        {"2024-+2-29", std::nullopt},
        {"+024-02-29", std::nullopt},
        {"29/02/2024", std::nullopt},
        {"2024-02-29 25:00", std::nullopt},
        {"2024-02-29 1:00", std::nullopt},
        {"2024-02-29 13:45:", std::nullopt},
        {"2024-02-29 13:45:10.", std::nullopt},
        {"2024-02-29 13:45:10.x", std::nullopt},
        {"2024-02-29x", std::nullopt},
        {"", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = DateTime::parseIso(c.text);
        if (!c.want) {
            EXPECT_FALSE(got) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        // The expected value is built from the civil fields and then given the milliseconds, so
        // the fraction is part of equality.
        EXPECT_EQ(*got, DateTime::fromCivil(*c.want)->withMillisecond(c.ms)) << c.text;
        EXPECT_EQ(got->millisecond(), c.ms) << c.text;
    }
    // toIso prints the milliseconds only when they are not zero.
    EXPECT_EQ(DateTime::parseIso("2024-02-29 13:45:10.250")->toIso(), "2024-02-29 13:45:10.250");
    EXPECT_EQ(DateTime::parseIso("2024-02-29 13:45:10")->toIso(), "2024-02-29 13:45:10");
}

} // namespace
} // namespace ocnp
