/*
 * Tests Variant's type codes, its text forms, and its conversions to number, whole number,
 * currency, boolean and date, and its equality. Text is turned into numbers by reading the leading
 * number, regardless of the process locale; useCommaDecimalLocale installs a comma-decimal locale
 * to prove that. Text is turned into dates with the current Regional settings, so that test sets
 * them and resets them at the end.
 */
#include "base/Variant.h"
#include "base/Regional.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace ocnp {
namespace {

// The casts to int pin each VarType to its numeric code.
TEST(Variant, TypesFollowTheSuitesNumbering) {
    struct Case {
        Variant v;
        VarType type;
        int code;
    };
    const Case cases[] = {
        {Variant(), VarType::Empty, 0},
        {Variant::null(), VarType::Null, 1},
        {Variant(42), VarType::Long, 3},
        {Variant(1.5), VarType::Double, 5},
        {Variant(Currency::fromInt(2)), VarType::Currency, 6},
        {Variant(DateTime::fromCivilOrThrow(2024, 1, 2)), VarType::Date, 7},
        {Variant("x"), VarType::String, 8},
        {Variant::object(std::make_shared<int>(1)), VarType::Object, 9},
        {Variant(true), VarType::Boolean, 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.type(), c.type);
        EXPECT_EQ(static_cast<int>(c.v.type()), c.code);
    }
    // Long and Currency are numeric. Text that only looks like a number is not, and neither is
    // Null.
    EXPECT_TRUE(Variant(3).isNumeric());
    EXPECT_TRUE(Variant(Currency()).isNumeric());
    EXPECT_FALSE(Variant("3").isNumeric());
    EXPECT_FALSE(Variant::null().isNumeric());
}

TEST(Variant, TextForms) {
    struct Case {
        Variant v;
        const char* text;
    };
    // A double prints in its shortest exact form, so 0.1 + 0.2 gives "0.3" and 3.0 prints without
    // a point. Currency has four decimals, so raw 12345678 reads 1234.5678. A date adds its time
    // only when the time is not zero.
    const Case cases[] = {
        {Variant(), ""},
        {Variant::null(), ""},
        {Variant(-42), "-42"},
        {Variant(12.5), "12.5"},
        {Variant(3.0), "3"},
        {Variant(0.1 + 0.2), "0.3"},
        {Variant(1e20), "1e+20"},
        {Variant(Currency::fromRaw(12345678)), "1234.5678"},
        {Variant(DateTime::fromCivilOrThrow(2024, 2, 9)), "09/02/2024"},
        {Variant(DateTime::fromCivilOrThrow(2024, 2, 9, 7, 5, 3)), "09/02/2024 07:05:03"},
        {Variant(true), "Verdadero"},
        {Variant(false), "Falso"},
        {Variant("  as is "), "  as is "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.toString(), c.text);
}

TEST(Variant, NumbersFromTextReadTheLeadingNumber) {
    struct Case {
        const char* text;
        double value;
    };
    // The number read stops at the first character that cannot continue it. "1E" has no exponent
    // digits and reads 1, and "12,50" stops at the comma and reads 12. Overflow gives HUGE_VAL and
    // underflow gives 0.
    const Case cases[] = {
        {" 12.50abc", 12.5}, {"1E3", 1000}, {"1e-2", 0.01},      {"1E", 1},     {"", 0},  {"abc", 0},
        {"-3.25", -3.25},    {"+4", 4},     {".5", 0.5},         {"5.", 5},     {".", 0}, {"-", 0},
        {"\t7", 7},          {"12,50", 12}, {"1e999", HUGE_VAL}, {"1e-999", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Variant(c.text).toDouble(), c.value) << c.text;
        EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
    }
    EXPECT_EQ(Variant::null().toDouble(), 0.0);
    EXPECT_EQ(Variant().toDouble(), 0.0);
    // true converts to -1. A date converts to a day count with the time as a fraction: noon of the
    // case's date gives 2.5.
    EXPECT_EQ(Variant(true).toDouble(), -1.0);
    EXPECT_EQ(Variant(DateTime::fromCivilOrThrow(1900, 1, 1, 12)).toDouble(), 2.5);
}

// A comma-decimal locale for the test: the installed one, else one compiled into a temporary folder.
const char* useCommaDecimalLocale(const ocnp::testing::TempDir& dir) {
    if (const char* l = std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return l;
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return nullptr;
    ocnp::testing::setEnv("LOCPATH", dir.str());
    const char* l = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    ocnp::testing::unsetEnv("LOCPATH");
    return l;
}

// The GUI toolkit puts the user's locale into effect; numbers must not follow it.
TEST(Variant, NumberTextIgnoresTheProcessLocale) {
    ocnp::testing::TempDir dir;
    if (!useCommaDecimalLocale(dir)) GTEST_SKIP() << "no comma-decimal locale available";
    // Confirms that the locale really uses a comma before the checks rely on it.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(Variant(12.5).toString(), "12.5");
    EXPECT_EQ(Variant("12.5").toDouble(), 12.5);
    EXPECT_EQ(Variant(0.001).toString(), "0.001");
    // Restores the "C" numeric locale so later tests do not run under the comma locale.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(Variant, WholeNumbersAndCurrencyConversions) {
    // toLong rounds halves to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Text is read first
    // and then rounded, so "17.9" gives 18. A value out of range, or NaN, throws overflow_error.
    EXPECT_EQ(Variant(2.5).toLong(), 2);
    EXPECT_EQ(Variant(3.5).toLong(), 4);
    EXPECT_EQ(Variant(-2.5).toLong(), -2);
    EXPECT_EQ(Variant("17.9").toLong(), 18);
    EXPECT_THROW(Variant(1e30).toLong(), std::overflow_error);
    EXPECT_THROW(Variant(std::nan("")).toLong(), std::overflow_error);
    EXPECT_EQ(Variant("NaN").toLong(), 0); // no digits: nothing read

    // toCurrency rounds to four decimals, so 1234.56789 becomes 1234.5679. toString drops trailing
    // zeros, which is why it gives "12.5". 1e16 is out of range and throws.
    EXPECT_EQ(Variant("1234.56789").toCurrency().toString(), "1234.5679");
    EXPECT_EQ(Variant(" 12.50abc").toCurrency().toString(), "12.5");
    EXPECT_EQ(Variant(7).toCurrency(), Currency::fromInt(7));
    EXPECT_EQ(Variant(0.1).toCurrency().toString(), "0.1");
    EXPECT_THROW(Variant(1e16).toCurrency(), std::overflow_error);
}

TEST(Variant, BooleansAndDates) {
    struct Case {
        Variant v;
        bool b;
    };
    // Boolean words are matched without regard to case. Other text goes through its number, so "2"
    // is true and "" is false, and Null is false.
    const Case cases[] = {{Variant("Verdadero"), true}, {Variant("true"), true}, {Variant("FALSO"), false},
                          {Variant(""), false},         {Variant("2"), true},    {Variant(0), false},
                          {Variant(-1), true},          {Variant::null(), false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.v.toBool(), c.b) << c.v.toString();

    Regional r;
    r.dateOrder = DateOrder::DMY;
    // Text dates are read with the settings set here, while ISO text is read in any order. A
    // number is taken as a day count, so 2.5 is noon. 1e300 and Null give no date.
    Regional::set(r);
    EXPECT_EQ(Variant("2024-02-29").toDate(), DateTime::fromCivilOrThrow(2024, 2, 29));
    EXPECT_EQ(Variant("29/02/2024").toDate(), DateTime::fromCivilOrThrow(2024, 2, 29));
    EXPECT_FALSE(Variant("31/04/2024").toDate());
    EXPECT_EQ(Variant(2.5).toDate(), DateTime::fromCivilOrThrow(1900, 1, 1, 12));
    EXPECT_FALSE(Variant(1e300).toDate());
    EXPECT_FALSE(Variant::null().toDate());
    Regional::reset();
}

// Numbers compare by value across Long, Double and Currency, but text never equals a number and
// text comparison is case-sensitive. Empty differs from both Null and "". true differs from -1
// even though it converts to -1.
TEST(Variant, EqualityIsByTypeAndValueWithNumbersByValue) {
    EXPECT_EQ(Variant(2), Variant(2.0));
    EXPECT_EQ(Variant(Currency::fromInt(2)), Variant(2));
    EXPECT_EQ(Variant(2.5), Variant(Currency::parse("2.5").value()));
    EXPECT_NE(Variant(2), Variant(3));
    EXPECT_NE(Variant("2"), Variant(2));
    EXPECT_EQ(Variant("abc"), Variant(std::string("abc")));
    EXPECT_NE(Variant("abc"), Variant("ABC"));
    EXPECT_EQ(Variant::null(), Variant::null());
    EXPECT_NE(Variant(), Variant::null());
    EXPECT_NE(Variant(), Variant(""));
    EXPECT_NE(Variant(true), Variant(-1));
}

} // namespace
} // namespace ocnp
