// Result columns are typed as SQL Server types them: declared columns by their declaration, expressions
// by SQL Server's rules, whether the result has rows or not. The expected types are SQL Server's own
// (SUM, AVG, CASE, UNION and arithmetic by type precedence; decimal precision and scale by its formulas).
#include "data/dialect/ResultTypes.h"
#include "data/conformance/SqliteFiles.h"
#include "data/engines/embedded/EmbeddedConnection.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

using ocnp::testing::runSqlOnFile;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

// TIPOS.db holds X with one row, EMPTY_X with the same declarations and no rows, and a view VX
// over X. EmbeddedConnection is used directly so that each cursor exposes ColumnInfo with ADO
// type, size, precision and scale.
class ResultTypes : public ::testing::Test {
protected:
    void SetUp() override {
        // One column list is shared, so any difference between X and EMPTY_X would come from
        // having rows, not from the declarations.
        const std::string columns = "(I INT, SI SMALLINT, BI BIGINT, M MONEY, SM SMALLMONEY, D DECIMAL(10,2),"
                                    " F FLOAT, DT DATETIME, VC VARCHAR(4), NV NVARCHAR(10));";
        runSqlOnFile(
            dir_.file("TIPOS.db"),
            "CREATE TABLE X " + columns + "CREATE TABLE EMPTY_X " + columns +
                "INSERT INTO X VALUES (7, 2, 5000000000, 12.5, 1.25, 3.25, 0.5, '2026-11-02 00:00:00',"
                " 'FP', 'ñandú');"
                "CREATE VIEW VX AS SELECT I AS CANT, M * 2 AS DOBLE, CAST(strftime('%d', DT) AS INTEGER) AS"
                " dia FROM X;");
        // The connection is opened in SetUp, after env_ has pointed OCNP_DATA_DIR at dir_, so
        // "TIPOS" resolves to the file written above.
        OpenOptions o;
        o.conn = ConnectionString::parse("Provider=SQLOLEDB;Server=(EMBEDDED);Database=TIPOS;");
        conn_.open(o);
    }
    TempDir dir_;
    ScopedEnv env_{"OCNP_DATA_DIR", dir_.str()};
    EmbeddedConnection conn_;
};

TEST_F(ResultTypes, ExpressionsAreTypedAsSqlServerTypesThemWithRowsOrWithout) {
    struct Case {
        const char* expression;
        const char* sqlServer; // the type SQL Server gives
        int adoType;
        long size;
        // Precision and scale are compared only for numeric and currency columns; the zeros in the
        // other rows are unused.
        int precision, scale; // of numeric columns
    } cases[] = {
        {"M", "money", adtype::kCurrency, 8, 19, 4},
        {"SUM(M)", "money", adtype::kCurrency, 8, 19, 4},
        {"SUM(SM)", "money", adtype::kCurrency, 8, 19, 4},
        {"SUM(I)", "int", adtype::kInteger, 4, 0, 0},
        {"SUM(SI)", "int", adtype::kInteger, 4, 0, 0},
        {"SUM(BI)", "bigint", adtype::kBigInt, 8, 0, 0},
        {"SUM(D)", "decimal(38,2)", adtype::kNumeric, 19, 38, 2},
        {"AVG(D)", "decimal(38,6)", adtype::kNumeric, 19, 38, 6},
        {"SUM(F)", "float", adtype::kDouble, 8, 0, 0},
        {"COUNT(*)", "int", adtype::kInteger, 4, 0, 0},
        {"DAY(DT)", "int", adtype::kInteger, 4, 0, 0},
        {"YEAR(DT)", "int", adtype::kInteger, 4, 0, 0},
        {"MAX(VC)", "varchar(4)", adtype::kVarChar, 4, 0, 0},
        {"LEN(NV)", "int", adtype::kInteger, 4, 0, 0},
        {"M + I", "money", adtype::kCurrency, 8, 19, 4},
        {"SUM(M) + SUM(SM) + SUM(M)", "money", adtype::kCurrency, 8, 19, 4},
        {"I + D", "decimal(13,2)", adtype::kNumeric, 19, 13, 2},
        {"D * D", "decimal(21,4)", adtype::kNumeric, 19, 21, 4},
        {"D / I", "decimal(21,13)", adtype::kNumeric, 19, 21, 13},
        {"M - D", "decimal(20,4)", adtype::kNumeric, 19, 20, 4},
        {"I / 2", "int", adtype::kInteger, 4, 0, 0},
        {"F * I", "float", adtype::kDouble, 8, 0, 0},
        {"CAST(M - I AS DECIMAL(10,2))", "decimal(10,2)", adtype::kNumeric, 19, 10, 2},
        {"CONVERT(varchar(12), I)", "varchar(12)", adtype::kVarChar, 12, 0, 0},
        {"CASE WHEN I > 0 THEN I ELSE M END", "money", adtype::kCurrency, 8, 19, 4},
        {"CASE WHEN I > 0 THEN I ELSE D END", "decimal(12,2)", adtype::kNumeric, 19, 12, 2},
        {"CASE I WHEN 7 THEN VC ELSE NULL END", "varchar(4)", adtype::kVarChar, 4, 0, 0},
        {"ISNULL(M, 0)", "money", adtype::kCurrency, 8, 19, 4},
        {"VC + 'ab'", "varchar(6)", adtype::kVarChar, 6, 0, 0},
        {"0", "int", adtype::kInteger, 4, 0, 0},
        {"7.5", "decimal(2,1)", adtype::kNumeric, 19, 2, 1},
        {"-0.25", "decimal(2,2)", adtype::kNumeric, 19, 2, 2},
        {"'abc'", "varchar(3)", adtype::kVarChar, 3, 0, 0},
        {"N'abc'", "nvarchar(3)", adtype::kVarWChar, 3, 0, 0},
        {"N'ñandú'", "nvarchar(5)", adtype::kVarWChar, 5, 0, 0},
        {"NV + N'ab'", "nvarchar(12)", adtype::kVarWChar, 12, 0, 0},
        {"VC + N'ab'", "nvarchar(6)", adtype::kVarWChar, 6, 0, 0},
        {"CASE WHEN I > 0 THEN N'si' ELSE VC END", "nvarchar(4)", adtype::kVarWChar, 4, 0, 0},
        // An integer constant meets a decimal as decimal(digits, 0); a decimal constant is decimal(p,s)
        // from its digits.
        {"D + 1", "decimal(11,2)", adtype::kNumeric, 19, 11, 2},
        {"D - 100", "decimal(11,2)", adtype::kNumeric, 19, 11, 2},
        {"1 + D", "decimal(11,2)", adtype::kNumeric, 19, 11, 2},
        {"D * 2", "decimal(12,2)", adtype::kNumeric, 19, 12, 2},
        {"D * -2", "decimal(12,2)", adtype::kNumeric, 19, 12, 2},
        {"D / 3", "decimal(14,6)", adtype::kNumeric, 19, 14, 6},
        {"1.0 / 3", "decimal(7,6)", adtype::kNumeric, 19, 7, 6},
        {"10.0 / 3", "decimal(8,6)", adtype::kNumeric, 19, 8, 6},
        {"D * 2.50", "decimal(14,4)", adtype::kNumeric, 19, 14, 4},
        {"D + 12345678901", "decimal(14,2)", adtype::kNumeric, 19, 14, 2},
        {"(D + 1) * 2", "decimal(13,2)", adtype::kNumeric, 19, 13, 2},
        {"D * (1 + 2)", "decimal(21,2)", adtype::kNumeric, 19, 21, 2},
        {"D * ROUND(D, 2)", "decimal(21,4)", adtype::kNumeric, 19, 21, 4},
        {"CAST(1 AS DECIMAL(38,2)) * 10", "decimal(38,2)", adtype::kNumeric, 19, 38, 2},
        {"I * 2", "int", adtype::kInteger, 4, 0, 0},
        {"M * 2", "money", adtype::kCurrency, 8, 19, 4},
        {"GETDATE()", "datetime", adtype::kDate, 8, 0, 0},
        {"(SELECT SUM(M) FROM X)", "money", adtype::kCurrency, 8, 19, 4},
    };
    // Every expression runs against both tables, so a type inferred from a stored value rather
    // than from the expression would fail on EMPTY_X.
    for (const char* table : {"X", "EMPTY_X"}) {
        for (const auto& c : cases) {
            const std::string sql = std::string("SELECT ") + c.expression + " AS E FROM " + table;
            long n = 0;
            auto cursor = conn_.execute(sql, n, 30);
            ASSERT_TRUE(cursor) << sql;
            // Only the first column is read; each query selects the single expression as E.
            const ColumnInfo& col = cursor->columns().at(0);
            EXPECT_EQ(col.adoType, c.adoType) << sql;
            EXPECT_EQ(col.definedSize, c.size) << sql;
            if (c.adoType == adtype::kNumeric || c.adoType == adtype::kCurrency) {
                EXPECT_EQ(col.precision, c.precision) << sql;
                EXPECT_EQ(col.scale, c.scale) << sql;
            }
        }
    }
}

// Unions, derived tables, views and joins must keep their column types both with rows and when no
// row comes back.
TEST_F(ResultTypes, UnionsDerivedTablesAndViewsCarryTheirTypes) {
    struct Case {
        const char* sql;
        std::vector<int> adoTypes;
    } cases[] = {
        // A union takes, column by column, the type of higher precedence of its branches.
        {"SELECT 0 AS A, VC FROM X UNION SELECT M, 'abcdef' FROM X", {adtype::kCurrency, adtype::kVarChar}},
        {"SELECT S, T FROM (SELECT SUM(M) AS S, DAY(DT) T FROM X GROUP BY DT) Q",
         {adtype::kCurrency, adtype::kInteger}},
        {"SELECT V.* FROM VX V", {adtype::kInteger, adtype::kCurrency, adtype::kInteger}},
        {"SELECT SUM(DOBLE) FROM VX WITH (NOLOCK) WHERE dia = 2", {adtype::kCurrency}},
        {"SELECT a.I, b.M FROM X a INNER JOIN X b ON a.I = b.I", {adtype::kInteger, adtype::kCurrency}},
    };
    for (const char* where : {"", " WHERE 1 = 0"}) {
        for (const auto& c : cases) {
            std::string sql = c.sql;
            // In the second pass the query is wrapped as a derived table with WHERE 1 = 0. This
            // removes every row and adds one more level the types must pass through.
            if (*where) sql = "SELECT * FROM (" + sql + ") W" + where;
            long n = 0;
            auto cursor = conn_.execute(sql, n, 30);
            ASSERT_TRUE(cursor) << sql;
            ASSERT_EQ(cursor->columns().size(), c.adoTypes.size()) << sql;
            for (size_t i = 0; i < c.adoTypes.size(); ++i)
                EXPECT_EQ(cursor->columns()[i].adoType, c.adoTypes[i]) << sql << " column " << i;
        }
    }
    // The union's text column is as wide as its widest branch.
    long n = 0;
    // VC is varchar(4) and 'abcdef' is 6 characters long, so the union column is 6 wide.
    auto cursor = conn_.execute("SELECT VC FROM X UNION SELECT 'abcdef'", n, 30);
    EXPECT_EQ(cursor->columns()[0].definedSize, 6);
}

// dialect::resultTypes types a statement from its text alone; the lookup returns nullopt for any
// table name, and no case here refers to a table. An expression it cannot type still gives one
// column, whose name is empty.
TEST_F(ResultTypes, TypeNamesAreWrittenAsSqlServerWritesThem) {
    struct Case {
        const char* expression;
        const char* name;
    } cases[] = {
        {"SUM(CAST(1 AS money))", "money"},
        {"CAST(1 AS DECIMAL(10,2)) * CAST(1 AS DECIMAL(10,2))", "decimal(21,4)"},
        {"CAST(1 AS DECIMAL(38,10)) * CAST(1 AS DECIMAL(38,10))", "decimal(38,6)"},
        {"CAST('ab' AS nvarchar(2)) + 'c'", "nvarchar(3)"},
        {"CAST('x' AS varchar(MAX)) + 'y'", "varchar(max)"},
        {"COUNT_BIG(*)", "bigint"},
        {"DATEADD(day, 1, GETDATE())", "datetime"},
        {"unknown_function(1)", ""},
    };
    for (const auto& c : cases) {
        const auto typed = dialect::resultTypes(std::string("SELECT ") + c.expression,
                                                [](const std::string&) { return std::nullopt; });
        ASSERT_EQ(typed.size(), 1u) << c.expression;
        EXPECT_EQ(dialect::sqlTypeName(typed[0].type), c.name) << c.expression;
    }
}

} // namespace
} // namespace ocnp::data
