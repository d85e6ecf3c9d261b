/*
 * Unit tests for the text and value helpers in Utility.h. They cover the reversible cipher,
 * substring removal and replacement, trimming and folder separators, and lengths and case rules
 * that count UTF-8 characters rather than bytes. They also check how text is read as Currency or
 * double under a Regional setting, and how Variant values are made null-safe and matched against a
 * list.
 */
#include "outside/Utility.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace ocnp::outside {
namespace {

// Each input byte becomes two upper-case hexadecimal digits, so output length is twice the input
// and holds no comma, quote, line break or space.
TEST(Cipher, RoundTripsAnyTextAndWritesNoSeparators) {
    // A fixed seed makes the 500 random samples the same on every run.
    std::mt19937 rng(12345);
    std::vector<std::string> samples = {"",
                                        "a",
                                        "EMPRESA",
                                        "contraseña con ñ y €",
                                        "a,b\"c\r\nd",
                                        std::string(1, '\0'),
                                        std::string(300, 'x')};
    for (int i = 0; i < 500; ++i) {
        // Lengths range from 0 to 63 bytes.
        std::string s(rng() % 64, '\0');
        for (char& c : s)
            c = static_cast<char>(rng() & 0xFF); // any bytes, not only valid UTF-8
        samples.push_back(s);
    }
    for (const auto& s : samples) {
        std::string e = encipher(s);
        EXPECT_EQ(decipher(e), s);
        EXPECT_EQ(e.find_first_of(",\"\r\n "), std::string::npos) << e;
        EXPECT_EQ(e.size(), s.size() * 2);
    }
    EXPECT_EQ(encipher(""), "");
    EXPECT_NE(encipher("EMPRESA"), "EMPRESA");
    EXPECT_EQ(encipher("EMPRESA").find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Lower-case hexadecimal is still ours; anything else comes back unchanged, so that an empty password
    // never matches a stored value that this cipher did not write.
    EXPECT_EQ(decipher(lower(encipher("Clave"))), "Clave");
    // Each foreign value has odd length or holds characters that are not hexadecimal digits.
    for (const char* foreign : {"ABC", "XY", "12 4", "plain text", "x"})
        EXPECT_EQ(decipher(foreign), foreign);
}

// An empty pattern leaves the text unchanged in both removeAll and replaceAll. The fourth argument
// of replaceAll makes matching ignore case, including Ñ against ñ. cleanField drops the NULs and
// what follows them and drops a lone 0xFF byte, but keeps valid UTF-8 letters.
TEST(TextHelpers, RemoveReplaceAndClean) {
    EXPECT_EQ(removeAll("O'Bri'en", "'"), "OBrien");
    EXPECT_EQ(removeAll("abcabc", "bc"), "aa");
    EXPECT_EQ(removeAll("abc", ""), "abc");
    EXPECT_EQ(replaceAll("1,234,5", ",", "."), "1.234.5");
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa"); // replacements are not searched again
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("Select x FROM t from u", "from", "DE", true), "Select x DE t DE u");
    EXPECT_EQ(replaceAll("AÑO año", "año", "X", true), "X X");
    EXPECT_EQ(replaceAll("Select", "select", "x"), "Select");
    EXPECT_EQ(cleanField(std::string("AB\0\0", 4) + "ÿÿ"), "AB");
    EXPECT_EQ(cleanField("A\xFF"
                         "B"),
              "AB");
    EXPECT_EQ(cleanField("ñandú"), "ñandú");
}

// Only spaces count as blanks; tabs are kept.
TEST(TextHelpers, TrimmingRemovesBlanksOnly) {
    EXPECT_EQ(rtrim("  a b  "), "  a b");
    EXPECT_EQ(ltrim("  a b  "), "a b  ");
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(trim("     "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("\tx\t"), "\tx\t");
}

// Any run of trailing separators collapses to one, and empty input stays empty rather than
// becoming a separator.
TEST(TextHelpers, FolderWithSeparatorEndsInExactlyOne) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\X\\\\", "C:\\X\\"},
        {"C:\\X", "C:\\X\\"},
        {"C:\\X\\", "C:\\X\\"},
        {"/a/b/", "/a/b/"},
        {"/a/b//", "/a/b/"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
#ifdef _WIN32
        // Windows adds its own separator.
        {"/a/b", "/a/b\\"},
        {"rel", "rel\\"},
#else
        {"/a/b", "/a/b/"},
        {"rel", "rel/"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderWithSeparator(c.in), c.out) << c.in;
}

// Counts are in characters: "ñandú" is 5 characters in 7 bytes, so n = 6 pads one space and n = 4
// cuts after "d". The 4-byte emoji counts as one, and a negative n acts like 0.
TEST(TextHelpers, LengthsCountCharactersNotBytes) {
    struct Case {
        const char* text;
        long n;
        const char* cut;
        const char* padded;
    } cases[] = {
        {"abcdef", 3, "abc", "abc"},  {"ab", 4, "ab", "ab  "},
        {"ñandú", 4, "ñand", "ñand"}, {"ñandú", 6, "ñandú", "ñandú "},
        {"€€€", 2, "€€", "€€"},       {"", 2, "", "  "},
        {"abc", 0, "", ""},           {"abc", -5, "", ""},
        {"a😀b", 2, "a😀", "a😀"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cutToLength(c.text, c.n), c.cut) << c.text << " " << c.n;
        EXPECT_EQ(padToWidth(c.text, c.n), c.padded) << c.text << " " << c.n;
    }
}

// ß, × and ÷ have no single-letter upper form and stay as they are. findIgnoreCase returns a byte
// offset: "Dirección" is 9 characters but 10 bytes, so with the space WHERE starts at 11. A start
// past the end gives npos.
TEST(TextHelpers, CaseOfAsciiAndLatinLetters) {
    EXPECT_EQ(upper("año über café ÿ œ š ž"), "AÑO ÜBER CAFÉ Ÿ Œ Š Ž");
    EXPECT_EQ(lower("AÑO ÜBER CAFÉ Ÿ Œ Š Ž"), "año über café ÿ œ š ž");
    EXPECT_EQ(upper("áéíóú ß × ÷ 1-2"), "ÁÉÍÓÚ ß × ÷ 1-2");
    EXPECT_EQ(upper("a\xFF"
                    "b"),
              "A\xFF"
              "B"); // a stray byte is kept
    EXPECT_TRUE(equalsIgnoreCase("Peña", "PEÑA"));
    EXPECT_FALSE(equalsIgnoreCase("Pena", "PEÑA"));
    EXPECT_EQ(findIgnoreCase("Dirección WHERE x", "where"), 11u);
    EXPECT_EQ(findIgnoreCase("a.b.c", ".", 2), 3u);
    EXPECT_EQ(findIgnoreCase("abc", "x"), std::string::npos);
    EXPECT_EQ(findIgnoreCase("abc", "a", 10), std::string::npos);
    EXPECT_TRUE(containsIgnoreCase("select * from T", "FROM"));
}

// CR, LF and tab split words like spaces do; a comma does not.
TEST(TextHelpers, WordCountSplitsAtBlanks) {
    struct Case {
        const char* text;
        long words;
    } cases[] = {{"  SELECT  *  FROM  T  ", 4}, {"", 0},     {"   ", 0}, {"uno", 1},
                 {"SELECT *\r\nFROM\tT", 4},    {"a,b c", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(wordCount(c.text), c.words) << c.text;
}

// Decimal comma with "." grouping.
Regional decimalComma() {
    Regional r;
    r.decimalSep = ',';
    r.groupSep = '.';
    return r;
}
// Decimal point with "," grouping.
Regional decimalPoint() {
    Regional r;
    r.decimalSep = '.';
    r.groupSep = ',';
    return r;
}

// Results keep 4 decimals, rounding half to even: 0,00005 becomes 0, 0,00015 becomes 0.0002, and
// 2,123456 becomes 2.1235. Reading stops at the first character that cannot continue the number.
// An exponent is applied before rounding, so 1e-05 gives 0. The range is a signed 64-bit count of
// ten-thousandths, whose ends are the last two cases.
TEST(TextToCurrency, ReadsRegionalNumbers) {
    struct Case {
        const char* text;
        bool comma;
        const char* value;
    } cases[] = {
        {"1.234,56", true, "1234.56"},
        {"1,234.56", false, "1234.56"},
        {"1234,5", true, "1234.5"},
        {"1234.5", false, "1234.5"},
        {"1234.5", true, "12345"},   // with a comma decimal, "." groups
        {"1,234.56", true, "1.234"}, // stops at the group separator after the decimals
        {"", true, "0"},
        {"   ", false, "0"},
        {"abc", true, "0"},
        {"-12,5", true, "-12.5"},
        {" - 12,5 ", true, "-12.5"},
        {"+3", true, "3"},
        {"12,5abc", true, "12.5"},
        {",5", true, "0.5"},
        {".5", true, "0"}, // a group separator needs a digit before it
        {"1.", true, "1"},
        {"1..2", true, "1"},
        {"0,00005", true, "0"}, // half to even
        {"0,00015", true, "0.0002"},
        {"2,123456", true, "2.1235"},
        {"1E3", false, "1000"},
        {"1,5E2", true, "150"},
        {"1e-05", false, "0"},
        {"1.5e-4", false, "0.0002"},
        {"1e-400", false, "0"},
        {"1E", false, "1"},
        {"000123,40", true, "123.4"},
        {"922.337.203.685.477,5807", true, "922337203685477.5807"},
        {"-922337203685477.5808", false, "-922337203685477.5808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textToCurrency(c.text, c.comma ? decimalComma() : decimalPoint()).toString(), c.value)
            << c.text;
}

// Each value lies just past or well past that range and must throw rather than wrap.
TEST(TextToCurrency, OverflowIsAnError) {
    for (const char* t : {"922337203685477,5808", "1000000000000000", "1E16", "-9999999999999999999999"})
        EXPECT_THROW(textToCurrency(t, decimalComma()), std::overflow_error) << t;
}

// A too-small exponent underflows to 0, while a too-large one throws.
TEST(TextToNumber, ReadsRegionalNumbersAsDoubles) {
    EXPECT_EQ(textToNumber("1.234,5", decimalComma()), 1234.5);
    EXPECT_EQ(textToNumber("-0,25", decimalComma()), -0.25);
    EXPECT_EQ(textToNumber("1e-05", decimalPoint()), 1e-05);
    EXPECT_EQ(textToNumber("", decimalPoint()), 0.0);
    EXPECT_EQ(textToNumber("1e-999", decimalPoint()), 0.0);
    EXPECT_THROW(textToNumber("1e999", decimalPoint()), std::overflow_error);
}

// Text is still read by region, and both null and an empty Variant give 0.
TEST(ValueToCurrency, NumbersAreTakenAsTheyAreWhateverTheRegion) {
    // A number's text has "." whatever the region; a comma-decimal reading of it would give 12345.
    EXPECT_EQ(valueToCurrency(Variant(1234.5), decimalComma()).toString(), "1234.5");
    EXPECT_EQ(valueToCurrency(Variant(Currency::fromRaw(5)), decimalComma()).toString(), "0.0005");
    EXPECT_EQ(valueToCurrency(Variant(7), decimalComma()).toString(), "7");
    EXPECT_EQ(valueToCurrency(Variant("1.234,5"), decimalComma()).toString(), "1234.5");
    EXPECT_EQ(valueToCurrency(Variant::null(), decimalComma()).toString(), "0");
    EXPECT_EQ(valueToCurrency(Variant(), decimalComma()).toString(), "0");
}

// inList compares text without regard to case but with blanks kept, so "Si " misses "SI". Numbers
// are compared by value, and numeric text may carry blanks: " 2.5 " matches 2.5. Null never
// matches, even a listed null, while an empty Variant matches "" and 0.
TEST(ValueHelpers, NullSafeAndListMembership) {
    EXPECT_EQ(nullSafe(Variant::null()), Variant(""));
    EXPECT_EQ(nullSafe(Variant()), Variant(""));
    EXPECT_EQ(nullSafe(Variant(5)), Variant(5));
    EXPECT_EQ(nullSafeText(Variant::null()), "");
    EXPECT_EQ(nullSafeText(Variant(2.5)), "2.5");

    const std::vector<Variant> list = {Variant("SI"), Variant(3), Variant(2.5)};
    struct Case {
        Variant v;
        bool in;
    } cases[] = {
        {Variant("si"), true}, {Variant("Si "), false},  {Variant(3.0), true},
        {Variant("3"), true},  {Variant(" 2.5 "), true}, {Variant("x3"), false},
        {Variant(4), false},   {Variant::null(), false}, {Variant(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inList(c.v, list), c.in) << c.v.toString();
    EXPECT_FALSE(inList(Variant::null(), {Variant::null()}));
    EXPECT_TRUE(inList(Variant(), {Variant("")}));
    EXPECT_TRUE(inList(Variant(), {Variant(0)}));
    EXPECT_FALSE(inList(Variant("a"), {}));
}

} // namespace
} // namespace ocnp::outside
