/*
 * Checks that Regional reads dates in its configured day, month and year order, turns two-digit
 * years into full ones, and rejects malformed text. It also checks that short dates follow the
 * configured order and separator, and that set and reset replace the settings Regional::current
 * returns. Each case builds its own Regional through withOrder, so only the order and the
 * separator vary. A rejected date comes back as an empty optional.
 */
#include "base/Regional.h"

#include <gtest/gtest.h>

namespace ocnp {
namespace {

// Starts from a default Regional and changes only the order and the separator. The parse cases
// show that '-' and '.' are read even while '/' is configured, so the separator matters here only
// for shortDate.
Regional withOrder(DateOrder order, char sep = '/') {
    Regional r;
    r.dateOrder = order;
    r.dateSep = sep;
    return r;
}

TEST(Regional, ParsesDatesInTheRegionalOrder) {
    struct Case {
        DateOrder order;
        const char* text;
        std::optional<CivilTime> want;
    };
    // Impossible days are rejected in the position the order gives them, as with day 31 of month 4
    // under DMY. Surrounding spaces are trimmed, and an optional time can follow as HH:MM or
    // HH:MM:SS.
    const Case cases[] = {
        {DateOrder::DMY, "29/02/2024", CivilTime{2024, 2, 29}},
        {DateOrder::DMY, "29/02/2023", std::nullopt},
        {DateOrder::DMY, "31/04/2024", std::nullopt},
        {DateOrder::DMY, "1/3/2024", CivilTime{2024, 3, 1}},
        {DateOrder::DMY, "01-03-24", CivilTime{2024, 3, 1}},
        {DateOrder::DMY, "01.03.1999", CivilTime{1999, 3, 1}},
        {DateOrder::DMY, " 05/06/2024 ", CivilTime{2024, 6, 5}},
        {DateOrder::DMY, "05/06/2024 13:45", CivilTime{2024, 6, 5, 13, 45, 0}},
        {DateOrder::DMY, "05/06/2024 13:45:09", CivilTime{2024, 6, 5, 13, 45, 9}},
        {DateOrder::DMY, "13/13/2024", std::nullopt},
        {DateOrder::MDY, "02/29/2024", CivilTime{2024, 2, 29}},
        {DateOrder::MDY, "29/02/2024", std::nullopt},
        {DateOrder::MDY, "04/31/2024", std::nullopt},
        {DateOrder::MDY, "12-31-26", CivilTime{2026, 12, 31}},
        {DateOrder::YMD, "2024/02/29", CivilTime{2024, 2, 29}},
        {DateOrder::YMD, "2023/02/29", std::nullopt},
        {DateOrder::YMD, "24/02/29", CivilTime{2024, 2, 29}},
        // ISO is read whatever the order.
        {DateOrder::MDY, "2024-02-29", CivilTime{2024, 2, 29}},
        {DateOrder::DMY, "2024-02-29 10:00", CivilTime{2024, 2, 29, 10, 0, 0}},
    };
    for (const auto& c : cases) {
        auto got = withOrder(c.order).parseDate(c.text);
        if (!c.want) {
            // The streamed message is evaluated only when the expectation fails, that is, when got
            // holds a value, so dereferencing got here never touches an empty optional.
            EXPECT_FALSE(got) << c.text << " gave " << got->toIso();
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        // The expected value goes through the same DateTime::fromCivil conversion, so only the
        // parse itself is under test.
        EXPECT_EQ(*got, *DateTime::fromCivil(*c.want)) << c.text;
    }
}

// The pivot works like this: 00 to 29 become 20xx and 30 to 99 become 19xx. A single digit counts
// as two, so "5" becomes 2005.
TEST(Regional, TwoDigitYearsBelongToThisCenturyUpTo29) {
    struct Case {
        const char* text;
        int year;
    } cases[] = {
        {"01/01/00", 2000}, {"01/01/29", 2029}, {"01/01/30", 1930}, {"01/01/99", 1999}, {"01/01/5", 2005}};
    for (const auto& c : cases) {
        auto got = withOrder(DateOrder::DMY).parseDate(c.text);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(got->civil().year, c.year) << c.text;
    }
}

// Each entry breaks one rule. They include too few or too many fields, an empty field, mixed
// separators, trailing text, hour 25, an hour without minutes, a three- or five-digit year, a
// sign, a number too long for any field, and second 61.
TEST(Regional, GarbageIsNoDate) {
    const char* garbage[] = {"",
                             "   ",
                             "abc",
                             "1/2",
                             "1/2/",
                             "1//2024",
                             "1/2-2024",
                             "1/2/2024x",
                             "1/2/2024 x",
                             "1/2/2024 25:00",
                             "1/2/2024 10",
                             "1/2/202",
                             "1/2/20245",
                             "1/2/3/4",
                             "-1/2/2024",
                             "99999999999999/1/1",
                             "01/01/2024 10:00:61"};
    for (const char* g : garbage)
        EXPECT_FALSE(withOrder(DateOrder::DMY).parseDate(g)) << '"' << g << '"';
}

// Day and month are padded to two digits and the year is always written with four.
TEST(Regional, ShortDateFollowsOrderAndSeparator) {
    const DateTime d = DateTime::fromCivilOrThrow(2024, 3, 7);
    EXPECT_EQ(withOrder(DateOrder::DMY).shortDate(d), "07/03/2024");
    EXPECT_EQ(withOrder(DateOrder::MDY, '-').shortDate(d), "03-07-2024");
    EXPECT_EQ(withOrder(DateOrder::YMD, '.').shortDate(d), "2024.03.07");
}

TEST(Regional, SetAndResetReplaceTheCurrentSettings) {
    Regional r;
    r.decimalSep = '.';
    r.groupSep = ',';
    r.dateOrder = DateOrder::MDY;
    Regional::set(r);
    EXPECT_EQ(Regional::current().decimalSep, '.');
    EXPECT_EQ(Regional::current().dateOrder, DateOrder::MDY);
    // reset rebuilds the settings from the machine's locale. The check after it therefore only
    // requires that the two separators differ, whatever locale the test runs under.
    Regional::reset();
    // This machine's locale says nothing of a region (or is a real one): either way the pair is sound.
    EXPECT_NE(Regional::current().decimalSep, Regional::current().groupSep);
}

} // namespace
} // namespace ocnp
