// The statement texts of the table lookups, blank for blank.
#include "data/dbdll/LookupStatements.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

// One lookup value and its Variant type, whose lookupKindOf picks the quoting, with the expected
// statements of both builders; the texts are compared blank for blank, for example "TOP 1  *" with
// two blanks in the text form only.
struct ExistsCase {
    const char* value;
    Variant type;
    const char* condition;
    const char* top1;  // ExisteEnTabla
    const char* every; // ExisteEnTablaST
};

TEST(DbdllLookupStatements, ExistenceChecks) {
    // Text kind: ExisteEnTabla trims the value and wraps the column in LTRIM(RTRIM()), the ST form
    // keeps the value as given, and both double apostrophes. Date kind is pasted trimmed with a
    // trailing blank. Number kind goes through numberLiteral, so "12,5" becomes 12 and "abc"
    // becomes 0. Other kinds are pasted raw, so " X " leaves two blanks after "=". A condition
    // replaces the value test; one that already contains "where" is pasted without another WHERE.
    const ExistsCase cases[] = {
        {" 07 ", Variant(8), "",
         "SELECT TOP 1  * FROM v_ta_unidadNegocio with(nolock)  WHERE LTRIM(RTRIM(codigo)) ='07'",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo =' 07 '"},
        {"07", Variant("8"), "",
         "SELECT TOP 1  * FROM v_ta_unidadNegocio with(nolock)  WHERE LTRIM(RTRIM(codigo)) ='07'",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo ='07'"},
        // an apostrophe inside a text value stays inside the literal
        {"O'Brien", Variant(8), "",
         "SELECT TOP 1  * FROM v_ta_unidadNegocio with(nolock)  WHERE LTRIM(RTRIM(codigo)) ='O''Brien'",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo ='O''Brien'"},
        {" '2026-01-31' ", Variant(7), "",
         "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE codigo = '2026-01-31' ",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo = '2026-01-31' "},
        {"12,5", Variant(3), "", "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE codigo = 12",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo = 12"},
        {" 12.50", Variant(5.0), "",
         "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE codigo = 12.5",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo = 12.5"},
        {"abc", Variant("4"), "", "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE codigo = 0",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo = 0"},
        {" X ", Variant(11), "", "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE codigo =  X ",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo =  X "},
        {"X", Variant::null(), "", "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE codigo = X",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE codigo = X"},
        // with a condition the searched value is not used
        {"07", Variant(8), "activo = 1",
         "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE activo = 1",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE activo = 1"},
        {"07", Variant(8), "a = 1 where b = 2",
         "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  a = 1 where b = 2",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   a = 1 where b = 2"},
        {"07", Variant(8), " ", "SELECT TOP 1 * FROM v_ta_unidadNegocio with(nolock)  WHERE  ",
         "SELECT * FROM v_ta_unidadNegocio with(nolock)   WHERE  "},
    };
    // Each row checks both builders, and the message names the value and the condition of a
    // failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(existsInTableStatement("v_ta_unidadNegocio", c.value, "codigo", c.type, c.condition),
                  c.top1)
            << c.value << " / " << c.condition;
        EXPECT_EQ(existsInTableSTStatement("v_ta_unidadNegocio", c.value, "codigo", c.type, c.condition),
                  c.every)
            << c.value << " / " << c.condition;
    }
}

TEST(DbdllLookupStatements, TableData) {
    struct Case {
        const char* value;
        Variant type;
        const char* condition;
        bool trim;
        const char* statement;
    };
    // The trim flag controls both the LTRIM(RTRIM()) wrapper and the trimming of the value; unlike
    // the existence checks, the date kind is wrapped in #...#, a condition is added with "  AND ",
    // and a blank condition is pasted after the value without AND.
    const Case cases[] = {
        {"pepe ", Variant(8), "", true,
         "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE LTRIM(RTRIM(nombre)) ='pepe' "},
        {"pepe ", Variant(8), "activo = 1", true,
         "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE LTRIM(RTRIM(nombre)) ='pepe'  AND activo = 1"},
        {"pepe ", Variant(8), "  ", true,
         "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE LTRIM(RTRIM(nombre)) ='pepe'   "},
        {"pe'pe ", Variant(8), "", false,
         "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE nombre ='pe''pe ' "},
        {" 01/02/2026 ", Variant(7), "", true,
         "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE nombre = #01/02/2026# "},
        {"12.5x", Variant(3), "a=1", true,
         "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE nombre = 12.5 AND a=1"},
        {"7", Variant(2), "", true, "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE nombre = 7"},
    };
    for (const auto& c : cases) {
        // The type is copied because tableDataStatement takes it by reference and may rewrite it,
        // as the last check of this test shows.
        Variant type = c.type;
        EXPECT_EQ(tableDataStatement("ta_usuarios", c.value, "nombre", type, c.condition, c.trim),
                  c.statement)
            << c.value;
    }
    // "'" stands for text, and the caller's variable says so afterwards
    Variant quote("'");
    // A lone apostrophe as the type is read as text, and afterwards the variable holds Variant(8).
    EXPECT_EQ(tableDataStatement("ta_usuarios", "pepe", "nombre", quote, "", true),
              "SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE LTRIM(RTRIM(nombre)) ='pepe' ");
    EXPECT_EQ(quote, Variant(8));
}

TEST(DbdllLookupStatements, MaximumMinimumAndLastCode) {
    // Without a condition there is no WHERE, and a given condition is trimmed; the minimum adds
    // with(nolock) and extra blanks that the maximum lacks.
    EXPECT_EQ(maximumStatement("T", "C", std::nullopt), "SELECT MAX(C) AS MAYOR FROM T");
    EXPECT_EQ(maximumStatement("T", "C", std::string(" x = 1 ")),
              "SELECT MAX(C) AS MAYOR FROM T WHERE x = 1");
    // a given but empty condition leaves a bare WHERE, which the server rejects
    EXPECT_EQ(maximumStatement("T", "C", std::string("")), "SELECT MAX(C) AS MAYOR FROM T WHERE ");
    EXPECT_EQ(minimumStatement("T", "C", std::nullopt), "SELECT MIN(C) AS MENOR FROM T  with(nolock) ");
    EXPECT_EQ(minimumStatement("T", "C", std::string(" x = 1 ")),
              "SELECT MIN(C) AS MENOR FROM T  with(nolock)  WHERE x = 1");
    // lastCodeStatement keeps the condition untrimmed and omits WHERE when the condition is only
    // blanks.
    EXPECT_EQ(lastCodeStatement("T", "C", " x = 1 "), "SELECT MAX(C) AS MAYOR FROM T WHERE  x = 1 ");
    EXPECT_EQ(lastCodeStatement("T", "C", "   "), "SELECT MAX(C) AS MAYOR FROM T");
}

TEST(DbdllLookupStatements, ArticleCodeCheck) {
    struct Case {
        const char* table;
        const char* largest;
        bool rerun;
    };
    // The rows ask for a re-run only when the table is V_MA_ARTICULOS in any letter case with no
    // leading blank and the largest code, leading blanks aside, starts with '0'.
    const Case cases[] = {{"V_MA_ARTICULOS", "0999", true}, {"v_ma_articulos", " 0123", true},
                          {"V_MA_ARTICULOS", "123", false}, {"V_MA_ARTICULOS", "", false},
                          {"MA_ARTICULOS", "0999", false},  {" V_MA_ARTICULOS", "0999", false}};
    for (const auto& c : cases)
        EXPECT_EQ(needsArticleCodeRerun(c.table, c.largest), c.rerun) << c.table << c.largest;

    // A missing or empty condition gives the clause with a leading blank; otherwise the clause is
    // joined to the given condition with " and ".
    EXPECT_EQ(articleCodeCondition(std::nullopt), " substring(ltrim(idarticulo),1,1)<>'0'");
    EXPECT_EQ(articleCodeCondition(std::string("")), " substring(ltrim(idarticulo),1,1)<>'0'");
    EXPECT_EQ(articleCodeCondition(std::string("activo = 1")),
              "activo = 1 and substring(ltrim(idarticulo),1,1)<>'0'");
    // the re-run's statement, built from the extended condition
    EXPECT_EQ(
        maximumStatement("V_MA_ARTICULOS", "idarticulo", articleCodeCondition(std::nullopt)),
        "SELECT MAX(idarticulo) AS MAYOR FROM V_MA_ARTICULOS WHERE substring(ltrim(idarticulo),1,1)<>'0'");
}

TEST(DbdllLookupStatements, AddField) {
    // Nullability picks "Null" or "Not Null", and a default adds a DF_<table>_<column> constraint;
    // the constraint name uses trimmed names while the ALTER keeps the blanks given.
    EXPECT_EQ(addFieldStatement("T", "C", "int", false, std::string("0")),
              "ALTER TABLE dbo.T ADD C int Not Null  CONSTRAINT DF_T_C DEFAULT (0)");
    EXPECT_EQ(addFieldStatement("T", "C", "int", true, std::nullopt), "ALTER TABLE dbo.T ADD C int Null ");
    EXPECT_EQ(addFieldStatement(" T ", " C ", "varchar(20)", true, std::string("''")),
              "ALTER TABLE dbo. T  ADD  C  varchar(20) Null  CONSTRAINT DF_T_C DEFAULT ('')");
}

TEST(DbdllLookupStatements, NumberLiteralAndTypeCodes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // numberLiteral skips leading blanks, reads digits with a dot as the decimal point up to the
    // first character that cannot continue the number, and drops leading zeros; "1.234.567" stops
    // at the second dot, and input with no number gives "0".
    const Case cases[] = {{"12.50", "12.5"},     {"12,5", "12"},         {"abc", "0"}, {"", "0"},
                          {"  -3.25x", "-3.25"}, {"1.234.567", "1.234"}, {"007", "7"}};
    for (const auto& c : cases)
        EXPECT_EQ(numberLiteral(c.in), c.out) << c.in;
    EXPECT_DOUBLE_EQ(numberFromText(""), 0.0);
    EXPECT_DOUBLE_EQ(numberFromText("0123"), 123.0);

    // Eight as an integer, a double or padded text is Text, "7" is Date, 4 or "5" is Number, and
    // anything else, including empty, null and boolean, is Other.
    EXPECT_EQ(lookupKindOf(Variant(8)), LookupKind::Text);
    EXPECT_EQ(lookupKindOf(Variant(" 8 ")), LookupKind::Text);
    EXPECT_EQ(lookupKindOf(Variant(8.0)), LookupKind::Text);
    EXPECT_EQ(lookupKindOf(Variant("7")), LookupKind::Date);
    EXPECT_EQ(lookupKindOf(Variant(4)), LookupKind::Number);
    EXPECT_EQ(lookupKindOf(Variant("5")), LookupKind::Number);
    EXPECT_EQ(lookupKindOf(Variant("8x")), LookupKind::Other);
    EXPECT_EQ(lookupKindOf(Variant()), LookupKind::Other);
    EXPECT_EQ(lookupKindOf(Variant::null()), LookupKind::Other);
    EXPECT_EQ(lookupKindOf(Variant(true)), LookupKind::Other);
}

} // namespace
} // namespace ocnp::data
