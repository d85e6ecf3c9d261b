// Literal text of values, the field-type classifiers, name helpers and the statement builders.
#include "data/dbdll/SqlLiterals.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

Regional commaDecimal() {
    Regional r;
    r.decimalSep = ',';
    r.groupSep = '.';
    r.dateOrder = DateOrder::DMY;
    return r;
}

Regional dotDecimal() {
    Regional r;
    r.decimalSep = '.';
    r.groupSep = ',';
    r.dateOrder = DateOrder::MDY;
    return r;
}

// Each row gives one value, one marker and the literal expected under each regional setting. Where
// the two columns agree, the literal for that marker does not depend on the regional settings.
// Where they differ, as with the "." marker, it does.
TEST(DbdllSqlValue, LiteralsForEachMarker) {
    struct Case {
        Variant value;
        const char* marker;
        const char* comma; // regional decimal separator ","
        const char* dot;   // regional decimal separator "."
    };
    // The "@" rows show that a null, an empty or a blank value becomes 0 rather than NULL, and
    // that numbers always get a dot. The currency row expects 1234.5 from a raw 12345000, so the
    // raw amount carries four decimal places.
    const Case cases[] = {
        {Variant("ABC"), "'", "'ABC'", "'ABC'"},
        {Variant(1234.5), "@", "1234.5", "1234.5"},
        {Variant(Currency::fromRaw(12345000)), "@", "1234.5", "1234.5"},
        {Variant(-7), "@", "-7", "-7"},
        {Variant::null(), "@", "0", "0"},
        {Variant(), "@", "0", "0"},
        {Variant("  "), "@", "0", "0"},
        {Variant::null(), "'", "NULL", "NULL"},
        {Variant::null(), "", "NULL", "NULL"},
        {Variant("X"), "", "X", "X"},
        // the export's plain number: regional form, no quotes
        {Variant(12.5), ".", "12,5", "12.5"},
        {Variant::null(), ".", "NULL", "NULL"},
        // dates day first whatever the regional order: the order every session reads them in
        {Variant(DateTime::fromCivilOrThrow(2026, 2, 1)), "'", "'01/02/2026'", "'01/02/2026'"},
        {Variant(DateTime::fromCivilOrThrow(2026, 12, 13, 9, 5, 7)), "'", "'13/12/2026 09:05:07'",
         "'13/12/2026 09:05:07'"},
        // an apostrophe inside a quoted value is doubled
        {Variant("O'Brien"), "'", "'O''Brien'", "'O''Brien'"},
    };
    // SQLValue2 is held only to the comma column, so it must produce the same text as SQLValue
    // under comma-decimal settings.
    for (const auto& c : cases) {
        EXPECT_EQ(SQLValue(c.value, c.marker, commaDecimal()), c.comma)
            << c.value.toString() << " " << c.marker;
        EXPECT_EQ(SQLValue(c.value, c.marker, dotDecimal()), c.dot) << c.value.toString() << " " << c.marker;
        EXPECT_EQ(SQLValue2(c.value, c.marker, commaDecimal()), c.comma);
    }
}

// Text is parsed with the regional group and decimal separators and written back with a dot and no
// grouping. For example, "1.234,5" under comma settings drops the '.' group mark and reads ',' as
// the decimal point, giving 1234.5.
TEST(DbdllSqlValue, NumberTextIsReadWithTheRegionalSeparators) {
    EXPECT_EQ(SQLValue(Variant("1.234,5"), "@", commaDecimal()), "1234.5");
    EXPECT_EQ(SQLValue(Variant("1,234.5"), "@", dotDecimal()), "1234.5");
    // The sign and the leading zero survive the conversion.
    EXPECT_EQ(SQLValue(Variant("-0,25"), "@", commaDecimal()), "-0.25");
}

// Each classifier accepts either an integer code or a Variant holding the code as text, and
// compares the numeric value.
TEST(DbdllSqlValue, TypeClassifiersCompareByValue) {
    for (int code : {7, 64, 133, 134, 135, 137}) {
        EXPECT_TRUE(adodate(code)) << code;
        EXPECT_TRUE(adodate(Variant(std::to_string(code)))) << code;
        EXPECT_EQ(ADOComilla(code), "'") << code;
    }
    for (int code : {8, 129, 130, 200, 201, 202, 203}) {
        EXPECT_TRUE(ADOText(code)) << code;
        EXPECT_EQ(ADOComilla(code), "'") << code;
    }
    // Every numeric code gets an empty marker, so its literal is written unquoted, and none of
    // these codes counts as a date.
    for (int code : {2, 3, 4, 5, 14, 16, 17, 18, 19, 20, 21, 131}) {
        EXPECT_TRUE(ADONumeric(code)) << code;
        EXPECT_EQ(ADOComilla(code), "") << code;
        EXPECT_FALSE(adodate(code)) << code;
    }
    // Code 6 is classified as currency and is kept out of the numeric set.
    EXPECT_TRUE(ADOCurrency(6));
    EXPECT_FALSE(ADONumeric(6));
    // The text "11" is read as a number and classified like the integer. The text "8 bits" is not
    // a whole number, so it matches nothing even though 8 alone is a text code.
    EXPECT_TRUE(ADOBoolean(Variant("11")));
    EXPECT_FALSE(ADOBoolean(12));
    EXPECT_FALSE(ADOText(Variant("8 bits")));
    // A null or empty Variant matches no class and gets no quote marker.
    EXPECT_FALSE(adodate(Variant::null()));
    EXPECT_EQ(ADOComilla(Variant()), "");
}

// stSTF both returns a part of a dotted name and may rewrite its argument. With three parts, it
// drops the first part from the variable and returns the rest whatever the flag. With two parts,
// true returns the text after the dot and false the text before it. A name with no dot comes back
// whole.
TEST(DbdllNames, TakingNamesApart) {
    struct Case {
        const char* name;
        bool part;
        const char* result;
        const char* variableAfter;
    };
    const Case stf[] = {{"dbo.TABLA", true, "TABLA", "dbo.TABLA"},
                        {"dbo.TABLA", false, "dbo", "dbo.TABLA"},
                        {"SRV.dbo.TABLA", false, "dbo.TABLA", "dbo.TABLA"},
                        {"SRV.dbo.TABLA", true, "dbo.TABLA", "dbo.TABLA"},
                        {"TABLA", true, "TABLA", "TABLA"}};
    // The name is a non-const copy so that the test can check what stSTF left in it.
    for (const auto& c : stf) {
        std::string name = c.name;
        EXPECT_EQ(stSTF(name, c.part), c.result) << c.name;
        EXPECT_EQ(name, c.variableAfter) << c.name;
    }

    struct Pair {
        const char* in;
        const char* out;
    };
    // Only a name containing a blank gets brackets, and a name already bracketed is not wrapped
    // again.
    for (const auto& c :
         {Pair{"MI TABLA", "[MI TABLA]"}, Pair{"[MI TABLA]", "[MI TABLA]"}, Pair{"TABLA", "TABLA"}})
        EXPECT_EQ(AddBrackets(c.in), c.out) << c.in;
    // The first and last characters are removed, and a trailing multi-byte character goes whole.
    // "[AÑ" therefore yields "A" rather than "A" followed by half of Ñ. A lone "[" or "[]" yields
    // empty.
    for (const auto& c : {Pair{"[MI TABLA]", "MI TABLA"}, Pair{"TABLA", "TABLA"}, Pair{"[", ""},
                          Pair{"[]", ""}, Pair{"[AÑO]", "AÑO"}, Pair{"[AÑ", "A"}, Pair{"", ""}})
        EXPECT_EQ(StripBrackets(c.in), c.out) << c.in;
    // Text is cut before "->" and one more character before the arrow is dropped. In "TABLA ->X"
    // that character is the blank; in "TABLA->X" it is the final A. "AÑ->X" loses Ñ whole. Text
    // without an arrow is unchanged.
    for (const auto& c : {Pair{"TABLA ->X", "TABLA"}, Pair{"TABLA->X", "TABL"}, Pair{"TABLA", "TABLA"},
                          Pair{"->X", ""}, Pair{"A->X", ""}, Pair{"AÑ->X", "A"}})
        EXPECT_EQ(StripConnect(c.in), c.out) << c.in;
    // Either slash counts as a separator. The directory is returned without its trailing
    // separator, so a name with no directory, or one whose only separator is at the start, gives
    // empty.
    for (const auto& c : {Pair{"C:\\DATOS\\BASE.MDB", "C:\\DATOS"}, Pair{"BASE.MDB", ""},
                          Pair{"/datos/base.mdb", "/datos"}, Pair{"\\BASE.MDB", ""}})
        EXPECT_EQ(StripFileName(c.in), c.out) << c.in;

    // StripOwner removes everything up to the first dot, both in its argument and in the returned
    // value.
    std::string owned = "A.B.C";
    EXPECT_EQ(StripOwner(owned), "B.C");
    EXPECT_EQ(owned, "B.C");
    std::string plain = "TABLA";
    EXPECT_EQ(StripOwner(plain), "TABLA");
}

// AgregaCampo appends one name/literal pair and edits the value it is given. Apostrophes are
// deleted before quoting, the text "null" becomes an unquoted Null, "@" reads the amount with the
// regional separators, and an empty marker inserts the text unchanged.
TEST(DbdllFieldList, AgregaCampoWritesLiterals) {
    FieldList list;
    std::string name = "O'Brien";
    AgregaCampo(list, "Nombre", name, "'", true, commaDecimal());
    EXPECT_EQ(name, "OBrien");
    std::string nothing = "null";
    AgregaCampo(list, "Baja", nothing, "'", false, commaDecimal());
    std::string amount = "1.234,5";
    AgregaCampo(list, "Importe", amount, "@", false, commaDecimal());
    std::string raw = "GETDATE()";
    AgregaCampo(list, "Fecha", raw, "", false, commaDecimal());
    EXPECT_EQ(
        list,
        (FieldList{{"Nombre", "'OBrien'"}, {"Baja", "Null"}, {"Importe", "1234.5"}, {"Fecha", "GETDATE()"}}));

    // With the fifth argument true, the list is emptied before the pair is added, so the four
    // earlier pairs are gone.
    std::string again = "1";
    AgregaCampo(list, "Id", again, "@", true, commaDecimal());
    EXPECT_EQ(list, (FieldList{{"Id", "1"}}));
}

// ArmaSentencia appends the statement followed by an empty string and keeps what the vector
// already held. With the last argument true, the field list is left intact.
TEST(DbdllFieldList, ArmaSentenciaInsertAndUpdate) {
    FieldList list{{"Usuario", "'ana'"}, {"Id", "3"}};
    std::vector<std::string> statements{"previa"};
    std::string condition;
    ArmaSentencia(list, statements, "Control_Acceso", false, condition, true);
    EXPECT_EQ(statements, (std::vector<std::string>{
                              "previa", "INSERT INTO Control_Acceso (Usuario,Id) VALUES ('ana',3)", ""}));
    EXPECT_EQ(list.size(), 2u);

    struct Case {
        const char* condition;
        const char* statement;
        const char* conditionAfter;
    };
    // A condition that lacks a leading "where" is rewritten in place to " WHERE " plus the
    // condition. A condition that has one is kept as written. The statement is the SET list, a
    // blank, and then the condition, which is why the first row shows two blanks.
    const Case updates[] = {
        {"Id = 3", "UPDATE Control_Acceso SET Usuario = 'ana',Id = 3  WHERE Id = 3", " WHERE Id = 3"},
        {"where Id = 3", "UPDATE Control_Acceso SET Usuario = 'ana',Id = 3 where Id = 3", "where Id = 3"},
        // an empty condition leaves a bare WHERE that the server rejects
        {"", "UPDATE Control_Acceso SET Usuario = 'ana',Id = 3  WHERE ", " WHERE "},
    };
    // Each update runs on a fresh copy because, with the last argument false, ArmaSentencia leaves
    // the list holding a single empty pair.
    for (const auto& c : updates) {
        std::vector<std::string> out;
        std::string cond = c.condition;
        FieldList copy = list;
        ArmaSentencia(copy, out, "Control_Acceso", true, cond, false);
        EXPECT_EQ(out, (std::vector<std::string>{c.statement, ""})) << c.condition;
        EXPECT_EQ(cond, c.conditionAfter) << c.condition;
        EXPECT_EQ(copy, (FieldList{FieldValue{}})) << c.condition;
    }
}

// ArmaValores appends "(names) VALUES (literals)", joined by commas with no blanks, to the text.
// With the last argument false it keeps the list; with true it empties it.
TEST(DbdllFieldList, ArmaValores) {
    FieldList list{{"A", "'x'"}, {"B", "1"}};
    std::string text = "INSERT INTO V_MV_CPTEACCIONES ";
    ArmaValores(text, list, false);
    EXPECT_EQ(text, "INSERT INTO V_MV_CPTEACCIONES (A,B) VALUES ('x',1)");
    EXPECT_EQ(list.size(), 2u);
    std::string again;
    ArmaValores(again, list, true);
    EXPECT_EQ(again, "(A,B) VALUES ('x',1)");
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace ocnp::data
