// The money format and the plain number texts, under two regional settings.
#include "viewer/MoneyFormat.h"

#include "base/Regional.h"
#include "base/Session.h"

#include <gtest/gtest.h>

using namespace ocnp;
using namespace ocnp::viewer;

namespace {

// Each test starts from a cleared session and a region with comma decimals, dot grouping and two
// currency digits. TearDown restores both so later tests do not inherit them.
class MoneyFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSession();
        region(',', '.', 2);
    }
    void TearDown() override {
        Regional::reset();
        resetSession();
    }
    // A fresh Regional is built each time, so any field not given here keeps Regional's default.
    static void region(char decimal, char group, int digits) {
        Regional r;
        r.decimalSep = decimal;
        r.groupSep = group;
        r.currencyDigits = digits;
        Regional::set(r);
    }
};

// Halves round to even at the last kept digit. A negative decimals value drops the fraction, also
// half to even (1234,5 gives 1234 and 1235,5 gives 1236). A width pads on the right, counts at
// most 25, and cuts longer text ("1.234.567,00" at 5 gives "1.234"). A rounded zero loses its
// sign. Text that is not a number, and the -3 case, come back unchanged.
TEST_F(MoneyFormatTest, RoundsGroupsAndFits) {
    struct Case {
        const char* amount;
        Variant decimals;
        bool grouping;
        int width;
        const char* expected;
    } cases[] = {
        {"234,5", Variant(2), false, 0, "234,50"},
        {"0,005", Variant(2), false, 0, "0,00"}, // halves to the even digit
        {"0,015", Variant(2), false, 0, "0,02"},
        {"0,025", Variant(2), false, 0, "0,02"},
        {"1234,5", Variant(-2), false, 0, "1234"},
        {"1235,5", Variant(-2), false, 0, "1236"},
        {"-1234567,891", Variant(2), true, 0, "-1.234.567,89"},
        {"-0,004", Variant(2), false, 0, "0,00"},
        {"999,999", Variant(2), true, 0, "1.000,00"},
        {"12,3456", Variant(4), false, 0, "12,3456"},
        {"12,3", Variant(6), false, 0, "12,300000"},
        {"7", Variant(3), false, 15, "7,000          "},
        {"1", Variant(2), false, 40, "1,00                     "}, // a width above 25 counts as 25
        {"1234567", Variant(2), true, 5, "1.234"},
        {"", Variant(2), false, 0, "0,00"},
        {"  3 ", Variant(0), false, 0, "3,00"}, // 0: the regional currency digits
        {" 12,5  ", Variant(-3), true, 4, " 12,5  "},
        {"abc", Variant("-3"), false, 0, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FmtMoneda(c.amount, c.decimals, c.grouping, c.width), c.expected)
            << c.amount << " " << c.decimals.toString();
}

TEST_F(MoneyFormatTest, CompanyDecimalsComeFromTheSession) {
    struct Case {
        const char* setting;
        const char* expected;
    } cases[] = {
        {"3", "1234,568"}, {"0", "1234,57"}, {"", "1234,57"}, {"1 decimal", "1234,6"}, {"x", "1234,57"}};
    // kDecimalsCompany takes its digits from the session's CantidadDecimales: "3" gives three and
    // "1 decimal" gives one, while "0", empty or "x" give two here.
    for (const auto& c : cases) {
        session().CantidadDecimales = c.setting;
        EXPECT_EQ(FmtMoneda("1234,5678", Variant(kDecimalsCompany), false, 0), c.expected) << c.setting;
    }
}

TEST_F(MoneyFormatTest, FollowsTheRegionalSeparators) {
    // Dot decimals, comma grouping and no currency digits. Currency raw values are
    // ten-thousandths, so -12345000 reads -1234.5.
    region('.', ',', 0);
    EXPECT_EQ(FmtMoneda("1234.5", Variant(2), true, 0), "1,234.50");
    EXPECT_EQ(FmtMoneda("1234.5", Variant(0), false, 0), "1234"); // no digits in the region: none here
    EXPECT_EQ(generalNumber(Currency::fromRaw(-12345000)), "-1234.5");
    EXPECT_EQ(regionalText(Variant(2.5)), "2.5");
}

TEST_F(MoneyFormatTest, PlainNumberTexts) {
    // generalNumber drops trailing zeros and never groups (6398500 raw gives 639,85). regionalText
    // gives empty for null, text unchanged, and a date with no time part shows no time.
    EXPECT_EQ(generalNumber(Currency()), "0");
    EXPECT_EQ(generalNumber(Currency::fromRaw(6398500)), "639,85");
    EXPECT_EQ(generalNumber(Currency::fromRaw(-2500)), "-0,25");
    EXPECT_EQ(regionalText(Variant(Currency::fromRaw(752500))), "75,25");
    EXPECT_EQ(regionalText(Variant(12)), "12");
    EXPECT_EQ(regionalText(Variant::null()), "");
    EXPECT_EQ(regionalText(Variant("2,5 mm")), "2,5 mm");
    EXPECT_EQ(regionalText(Variant(DateTime::fromCivilOrThrow(2026, 11, 3))), "03/11/2026");
    EXPECT_EQ(regionalText(Variant(DateTime::fromCivilOrThrow(2026, 11, 3, 14, 5, 9))),
              "03/11/2026 14:05:09");
}

} // namespace
