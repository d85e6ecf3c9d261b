/*
 * Tests a fixed-point currency whose raw value is an int64 count of ten-thousandths, so 1234.5678
 * is 12345678. Parsing, conversion from double, rounding to fewer digits and multiplication and
 * division all round an exact half to the even neighbour. A result outside the int64 range throws
 * overflow_error and division by zero throws domain_error, while parse reports malformed text by
 * returning an empty optional.
 */
#include "base/Currency.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace ocnp {
namespace {

// Parsing ignores surrounding spaces, takes a sign and lets either side of the point be empty, but
// not both. Digits beyond the fourth decimal round half to even: 1.00005 is 10000.5 units, and the
// even 10000 is kept; 1.00015 is 10001.5, which goes up to 10002; 1.000051 is more than half, so
// it gives 10001.
TEST(Currency, ParsesPlainNumbersAndRejectsOthers) {
    struct Case {
        const char* text;
        std::optional<int64_t> raw;
    };
    // The range is the int64 range read with four decimals, from -922337203685477.5808 to
    // 922337203685477.5807, so one more unit at either end is rejected, not wrapped.
    const Case cases[] = {
        {"0", 0},
        {"1234.5678", 12345678},
        {"-0.25", -2500},
        {"+7", 70000},
        {"  12.5  ", 125000},
        {"5.", 50000},
        {".5", 5000},
        {"1.00005", 10000},  // half to even: down
        {"1.00015", 10002},  // half to even: up
        {"1.000051", 10001}, // more than half
        {"-1.00015", -10002},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
        {"922337203685477.5808", std::nullopt}, // one unit beyond the range
        {"922337203685478", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = Currency::parse(c.text);
        if (c.raw) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(got->raw(), *c.raw) << c.text;
        } else {
            // GoogleTest builds the message only when the expectation fails, that is when got
            // holds a value, so toString shows the text that was wrongly accepted.
            EXPECT_FALSE(got) << c.text << " gave " << got->toString();
        }
    }
}

TEST(Currency, TextHasNoTrailingZerosAndSurvivesTheExtremes) {
    struct Case {
        int64_t raw;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {70000, "7"},
        {12345000, "1234.5"},
        {-2500, "-0.25"},
        {1, "0.0001"},
        {-1, "-0.0001"},
        {INT64_MAX, "922337203685477.5807"},
        {INT64_MIN, "-922337203685477.5808"},
    };
    // Both directions are checked per case: the text drops trailing zeros (12345000 is "1234.5",
    // 70000 is "7"), and INT64_MIN, whose magnitude no positive int64 holds, still prints and
    // parses back.
    for (const auto& c : cases) {
        EXPECT_EQ(Currency::fromRaw(c.raw).toString(), c.text);
        EXPECT_EQ(Currency::parse(c.text)->raw(), c.raw) << c.text;
    }
}

// The half rule follows the decimal digits of the double, not its binary value: 2.00015 is read as
// 20001.5 units and goes to the even 20002. 1e15 lies above the largest value, about 9.22e14, and
// NaN and infinities are rejected the same way.
TEST(Currency, FromDoubleRoundsHalvesToEvenByTheDecimalReading) {
    struct Case {
        double v;
        int64_t raw;
    };
    const Case cases[] = {
        {2.00005, 20000}, {2.00015, 20002},      {-2.00005, -20000}, {-2.00015, -20002},
        {0.1, 1000},      {1234.5678, 12345678}, {0.00004, 0},       {0.00006, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Currency::fromDouble(c.v).raw(), c.raw) << c.v;
    EXPECT_THROW(Currency::fromDouble(1e15), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(-std::numeric_limits<double>::infinity()), std::overflow_error);
}

// Rounding 1.005 to 2 digits gives 100.5 hundredths, and the even 100 prints as "1"; 1.015 gives
// 101.5, which goes to 102. Four digits leaves the value as it is, and -1 digits gives the same
// result as 0 here.
TEST(Currency, RoundedToFewerDigitsHalvesToEven) {
    struct Case {
        const char* in;
        int digits;
        const char* out;
    };
    const Case cases[] = {
        {"1.005", 2, "1"},       {"1.015", 2, "1.02"}, {"1.0151", 2, "1.02"}, {"-1.005", 2, "-1"},
        {"-1.015", 2, "-1.02"},  {"2.5", 0, "2"},      {"3.5", 0, "4"},       {"-2.5", 0, "-2"},
        {"1.2345", 4, "1.2345"}, {"1.2345", -1, "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Currency::parse(c.in)->rounded(c.digits).toString(), c.out) << c.in << " to " << c.digits;
}

TEST(Currency, ArithmeticIsExactAndOverflowIsAnError) {
    // Every text given to this helper parses, so the optional is dereferenced without a check.
    auto c = [](const char* t) { return *Currency::parse(t); };
    EXPECT_EQ((c("0.1") + c("0.2")).toString(), "0.3");
    EXPECT_EQ((c("10") - c("0.0001")).toString(), "9.9999");
    // Multiplication scales the product of the raws back by 10000: 15000 × 15000 = 225000000,
    // which is 22500 units, or 2.25.
    EXPECT_EQ((c("1.5") * c("1.5")).toString(), "2.25");
    EXPECT_EQ((c("0.0001") * c("0.5")).toString(), "0");      // 0.00005 to even
    EXPECT_EQ((c("0.0003") * c("0.5")).toString(), "0.0002"); // 0.00015 to even
    EXPECT_EQ((c("10") / c("3")).toString(), "3.3333");
    // -0.66666… rounds away from zero to -0.6667, so the division rounds the magnitude, not toward
    // negative infinity.
    EXPECT_EQ((c("-2") / c("3")).toString(), "-0.6667");
    EXPECT_EQ((-c("5")).toString(), "-5");
    // A default Currency is zero, which lets it start a running sum.
    Currency sum;
    sum += c("100.25");
    sum -= c("0.25");
    EXPECT_EQ(sum, Currency::fromInt(100));
    EXPECT_LT(c("-1"), c("0.0001"));

    // -min overflows because INT64_MIN has no positive counterpart, and max divided by 0.5 doubles
    // max. Rounding max to 0 digits would need 922337203685478, which is one past the range.
    const Currency max = Currency::fromRaw(INT64_MAX), min = Currency::fromRaw(INT64_MIN);
    EXPECT_THROW(max + Currency::fromRaw(1), std::overflow_error);
    EXPECT_THROW(min - Currency::fromRaw(1), std::overflow_error);
    EXPECT_THROW(-min, std::overflow_error);
    EXPECT_THROW(max * c("2"), std::overflow_error);
    // "0.0000" parses to zero, and division by zero throws its own error type, not overflow_error.
    EXPECT_THROW(c("1") / c("0.0000"), std::domain_error);
    EXPECT_THROW(max / c("0.5"), std::overflow_error);
    EXPECT_THROW(Currency::fromInt(1000000000000000), std::overflow_error);
    EXPECT_THROW(max.rounded(0), std::overflow_error);
}

} // namespace
} // namespace ocnp
