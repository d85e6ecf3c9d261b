// The ASCII text helpers: case folding leaves every byte but A-Z and a-z as it is (UTF-8 text keeps its
// accented letters), and each trim removes what its name says and nothing else.
#include "base/AsciiText.h"

#include <gtest/gtest.h>

namespace ocnp {
namespace {

TEST(AsciiText, FoldsTheCaseOfAsciiLettersOnly) {
    EXPECT_EQ(lowerAscii("SELECT Año, ÉXITO_1"), "select año, Éxito_1");
    EXPECT_EQ(upperAscii("select año, éxito_1"), "SELECT AñO, éXITO_1");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Driver", "DRIVER", true}, {"", "", true},        {"Server", "Servers", false},
        {"año", "AÑO", false},      {"año", "aÑo", false}, {"Ê", "Ú", false}, // bytes C3 8A / C3 9A
        {"[a]", "[A]", true},       {"@", "`", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(equalNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_TRUE(startsWithNoCase("Provider=OraOLEDB", "provider="));
    EXPECT_FALSE(startsWithNoCase("Prov", "provider"));
    EXPECT_TRUE(containsNoCase("[FreeTDS] Login FAILED for", "login failed"));
    EXPECT_TRUE(containsNoCase("anything", ""));
    EXPECT_FALSE(containsNoCase("foreign", "foreign key"));
}

TEST(AsciiText, EachTrimRemovesWhatItsNameSays) {
    struct Case {
        const char* in;
        const char* spaces;
        const char* blanks;
        const char* whiteSpace;
    } cases[] = {
        {"  a b  ", "a b", "a b", "a b"},
        {"\t a \t", "\t a \t", "a", "a"},
        {" COMMIT\r\n", "COMMIT\r\n", "COMMIT\r\n", "COMMIT"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"\r\n", "\r\n", "\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimSpaces(c.in), c.spaces) << '"' << c.in << '"';
        EXPECT_EQ(trimBlanks(c.in), c.blanks) << '"' << c.in << '"';
        EXPECT_EQ(trimWhiteSpace(c.in), c.whiteSpace) << '"' << c.in << '"';
    }
}

} // namespace
} // namespace ocnp
