// The statement rewritings: Oracle dialect, the reduced module translation, the confidentiality
// synonyms and the "@Admin_" preparation of executed statements.
#include "data/common/Error.h"
#include "data/dialect/OracleDialect.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

Regional dmy() {
    Regional r;
    r.decimalSep = ',';
    r.groupSep = '.';
    r.dateOrder = DateOrder::DMY;
    return r;
}

// Input and expected output pair shared by the table-driven rewrite tests.
struct Rewrite {
    const char* in;
    const char* out;
};

// With the second argument false, the text comes back unchanged, including an unclosed apostrophe
// that raises an error when the argument is true.
TEST(DbdllOracleDicc, LeavesEverythingAloneOnOtherConnections) {
    for (const char* s : {"SELECT TOP 5 * FROM [T] WHERE A = ''", "len", "WHERE A = 'unclosed", ""})
        EXPECT_EQ(ORACLE_Dicc(s, false, dmy()), s);
}

// A single word is mapped only when it is the length function name, in any case. The "'abc" row
// shows that a lone word is not checked for unclosed apostrophes, whereas "x '" below raises.
TEST(DbdllOracleDicc, SingleWords) {
    const Rewrite cases[] = {{"len", "LENGTH"}, {"LeN", "LENGTH"}, {"codigo", "codigo"},
                             {"", ""},          {"[x]", "[x]"},    {"'abc", "'abc"}};
    for (const auto& c : cases)
        EXPECT_EQ(ORACLE_Dicc(c.in, true, dmy()), c.out) << c.in;
}

TEST(DbdllOracleDicc, EachStepOfTheTranslation) {
    // The expected texts keep every blank left where "TOP n" was cut out and where ORDER BY was
    // moved. Any change to the spacing logic breaks these exact matches. Only the bare NVARCHAR
    // form of the style-103 conversion is rewritten; NVARCHAR(10) stays as written.
    const Rewrite cases[] = {
        // row limit: with a WHERE the condition is ANDed and ORDER BY moves after it
        {"SELECT TOP 5 * FROM T WHERE A = 1 ORDER BY B",
         "SELECT  * FROM T WHERE A = 1    AND ROWNUM <= 5  ORDER BY B"},
        // without a WHERE it starts one
        {"SELECT TOP 10 CODIGO FROM T ORDER BY CODIGO",
         "SELECT  CODIGO FROM T    WHERE ROWNUM <= 10  ORDER BY CODIGO"},
        {"select top 3 A, COUNT(*) FROM T GROUP BY A ORDER BY A",
         "select  A, COUNT(*) FROM T    WHERE ROWNUM <= 3  GROUP BY A ORDER BY A "},
        {"SELECT TOP 1 * FROM T", "SELECT  * FROM T  WHERE ROWNUM <= 1  "},
        // length function, zero to four blanks before the parenthesis, any case
        {"SELECT LEN(A), LEN (B), len    (C) FROM T", "SELECT LENGTH(A), LENGTH(B), LENGTH(C) FROM T"},
        {"SELECT XLEN(A) FROM T", "SELECT XLEN(A) FROM T"},
        // quoted names
        {"SELECT [MI CAMPO] FROM [T]", "SELECT \"MI CAMPO\" FROM \"T\""},
        // string search and conversions
        {"SELECT CHARINDEX('a', B) FROM T", "SELECT InStr('a', B) FROM T"},
        {"SELECT CONVERT(INT,A) FROM T", "SELECT TO_NUMBER(A) FROM T"},
        {"SELECT CONVERT(NVARCHAR,FECHA,103) FROM T", "SELECT TO_CHAR(FECHA,'DD/MM/YYYY') FROM T"},
        {"SELECT CONVERT(NVARCHAR, FECHA, 103) FROM T", "SELECT TO_CHAR( FECHA, 'DD/MM/YYYY') FROM T"},
        {"SELECT CONVERT(NVARCHAR(10), F, 103) FROM T", "SELECT CONVERT(NVARCHAR(10), F, 103) FROM T"},
        // 103 elsewhere stays
        {"SELECT SUBSTRING(A,103,1) FROM T WHERE B = 103", "SELECT SUBSTR(A,103,1) FROM T WHERE B = 103"},
        // empty-string tests only after the first WHERE
        {"UPDATE T SET A = '' WHERE B = '' AND C=''", "UPDATE T SET A = '' WHERE B  IS NULL  AND C IS NULL "},
        {"SELECT A FROM T", "SELECT A FROM T"},
        // textual: ISNULL( inside a longer name is replaced too
        {"SELECT ISNULL(A,0), XISNULL(B) FROM T", "SELECT NVL(A,0), XNVL(B) FROM T"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ORACLE_Dicc(c.in, true, dmy()), c.out) << c.in;
}

TEST(DbdllOracleDicc, DateLiteralsFollowTheRegionalOrder) {
    // A quoted literal that is a valid date in the regional order becomes TO_DATE with day-first
    // text. The date is padded and the two-digit year is widened, so '1/2/26' becomes
    // '01/02/2026'. An impossible date like 31/02, a non-date such as '12345', and a doubled
    // apostrophe all pass through unchanged.
    const Rewrite cases[] = {
        {"SELECT * FROM T WHERE F >= '31/12/2026' AND C = '12345'",
         "SELECT * FROM T WHERE F >= TO_DATE('31/12/2026','DD/MM/YYYY') AND C = '12345'"},
        {"SELECT * FROM T WHERE F = '1/2/26'",
         "SELECT * FROM T WHERE F = TO_DATE('01/02/2026','DD/MM/YYYY')"},
        // the same literal twice, and an ISO literal that becomes the text of a later one: never wrapped
        // twice
        {"SELECT * FROM T WHERE F BETWEEN '31/12/2026' AND '31/12/2026'",
         "SELECT * FROM T WHERE F BETWEEN TO_DATE('31/12/2026','DD/MM/YYYY') AND "
         "TO_DATE('31/12/2026','DD/MM/YYYY')"},
        {"SELECT * FROM T WHERE F = '2026-12-31' OR G = '31/12/2026'",
         "SELECT * FROM T WHERE F = TO_DATE('31/12/2026','DD/MM/YYYY') OR G = "
         "TO_DATE('31/12/2026','DD/MM/YYYY')"},
        {"SELECT * FROM T WHERE F = '31/02/2026' AND N = 'O''Brien'",
         "SELECT * FROM T WHERE F = '31/02/2026' AND N = 'O''Brien'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ORACLE_Dicc(c.in, true, dmy()), c.out) << c.in;

    // Under month-first order, '12/31/2026' is read as December 31 and written day first.
    // '31/12/2026' has no month 31, so it is left as a plain string.
    Regional mdy = dmy();
    mdy.dateOrder = DateOrder::MDY;
    EXPECT_EQ(ORACLE_Dicc("SELECT * FROM T WHERE F = '12/31/2026'", true, mdy),
              "SELECT * FROM T WHERE F = TO_DATE('31/12/2026','DD/MM/YYYY')");
    EXPECT_EQ(ORACLE_Dicc("SELECT * FROM T WHERE F = '31/12/2026'", true, mdy),
              "SELECT * FROM T WHERE F = '31/12/2026'");
}

// An odd number of apostrophes anywhere in a multi-word statement raises a DbException. It carries
// kInvalidArgument and this fixed message; the second text, for example, holds five apostrophes.
TEST(DbdllOracleDicc, UnclosedApostropheIsAnInvalidArgument) {
    for (const char* s : {"SELECT * FROM T WHERE A = 'abc", "SELECT 'a', 'b', ' FROM T", "x '"}) {
        try {
            ORACLE_Dicc(s, true, dmy());
            ADD_FAILURE() << "no error for " << s;
        } catch (const DbException& e) {
            EXPECT_EQ(e.number(), err::kInvalidArgument);
            EXPECT_EQ(e.description(), "Llamada a procedimiento o argumento no válido");
        }
    }
}

// Only the provider or driver entry decides, in any case and with blanks around "=". The word
// oracle appearing in other entries or in a bare string never selects the dialect.
TEST(DbdllOracleConnection, RecognisedByTheProviderOnly) {
    const struct {
        const char* connectionString;
        bool oracle;
    } cases[] = {
        {"Provider=OraOLEDB.Oracle.1;Data Source=X;User Id=u;Password=p;", true},
        {"provider = oraoledb.oracle ;Data Source=X", true},
        {"Provider=MSDAORA.1;Data Source=X", true},
        {"Driver={Oracle in XE};DBQ=X;UID=u;PWD=p;", true},
        {"Provider=SQLOLEDB;Data Source=X", false},
        // The user's own texts never choose the dialect.
        {"PROVIDER=SQLOLEDB;Server=SRV01;Database =EMPRESA;UId=EMPRESA;Pwd=Oracle2026;Connect Timeout=5;",
         false},
        {"PROVIDER=SQLOLEDB;Server=oracle-host;Database =ORACLE_VENTAS;UId=oracle;Pwd=x;", false},
        {"Server=(embedded);Database =oracle;", false},
        {"oracle", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usesOracleProvider(c.connectionString), c.oracle) << c.connectionString;
}

// TraduceOracle handles only "TOP n *" and adds the ROWNUM condition with the blanks shown. A TOP
// followed by a column list raises kInvalidArgument. A non-Oracle provider returns the text
// unchanged even when another entry mentions oracle.
TEST(DbdllTraduceOracle, ReducedTranslation) {
    const std::string ora = "Provider=OraOLEDB.Oracle.1;Data Source=X";
    const Rewrite cases[] = {
        {"SELECT TOP 10 * FROM T", "SELECT  *  FROM T WHERE ROWNUM <=  10 "},
        {"SELECT * FROM T", "SELECT * FROM T"},
        {"len", "LENGTH"},
        {"nombre", "nombre"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraduceOracle(c.in, ora), c.out) << c.in;
    EXPECT_EQ(TraduceOracle("SELECT TOP 10 * FROM T", "Provider=SQLOLEDB"), "SELECT TOP 10 * FROM T");
    EXPECT_EQ(TraduceOracle("SELECT TOP 10 * FROM T", "Provider=SQLOLEDB;Pwd=oracle;"),
              "SELECT TOP 10 * FROM T");
    try {
        TraduceOracle("SELECT TOP 10 A FROM T", ora);
        ADD_FAILURE() << "no error";
    } catch (const DbException& e) {
        EXPECT_EQ(e.number(), err::kInvalidArgument);
    }
}

// With the second and third arguments both true or both false, the "@admin_" marker is removed in
// any case and no name is given the SS_ prefix. The same MV_ASIENTOS is prefixed in the test
// below.
TEST(DbdllSinonimos, AdministratorsAndOpenLedgersOnlyLoseTheMarker) {
    const std::string sql = "SELECT * FROM @admin_MA_CUENTAS X, MV_ASIENTOS A WHERE X.A = A.A";
    const std::string stripped = "SELECT * FROM MA_CUENTAS X, MV_ASIENTOS A WHERE X.A = A.A";
    EXPECT_EQ(SS_TSinonimos(sql, true, true, "ocnp"), stripped);
    EXPECT_EQ(SS_TSinonimos(sql, false, false, "ocnp"), stripped);
}

TEST(DbdllSinonimos, NamesAreReplacedOnlyWhereThePatternsSayso) {
    // A name is matched in any case and replaced by its upper-case synonym, while the alias keeps
    // its own case. Most tables take the SS_ prefix, but AC_CUENTASDIARIO_CCOSTO maps to a
    // differently spelt synonym. The brace form applies to MA_CUENTAS only.
    const Rewrite cases[] = {
        {"SELECT * FROM V_TA_CAJAS X", "SELECT * FROM SS_V_TA_CAJAS X"},
        {"SELECT * FROM (V_TA_CAJAS X)", "SELECT * FROM (SS_V_TA_CAJAS X)"},
        {"SELECT V_TA_CAJAS.A FROM T", "SELECT SS_V_TA_CAJAS.A FROM T"},
        {"SELECT (V_TA_CAJAS.A) FROM T", "SELECT (SS_V_TA_CAJAS.A) FROM T"},
        {"SELECT A,V_TA_CAJAS.A FROM T", "SELECT A,SS_V_TA_CAJAS.A FROM T"},
        {"SELECT * FROM v_ta_cajas x", "SELECT * FROM SS_V_TA_CAJAS x"},
        // not substituted: at the start or end, after a line break, before "," or ")"
        {"V_TA_CAJAS X", "V_TA_CAJAS X"},
        {"SELECT * FROM V_TA_CAJAS", "SELECT * FROM V_TA_CAJAS"},
        {"SELECT * FROM\nV_TA_CAJAS X", "SELECT * FROM\nV_TA_CAJAS X"},
        {"SELECT * FROM A, V_TA_CAJAS, B", "SELECT * FROM A, V_TA_CAJAS, B"},
        {"SELECT * FROM (V_TA_CAJAS)", "SELECT * FROM (V_TA_CAJAS)"},
        // the account table has a sixth pattern
        {"{MA_CUENTAS.A} {V_TA_CAJAS.A}", "{SS_MA_CUENTAS.A} {V_TA_CAJAS.A}"},
        {"SELECT * FROM MV_ASIENTOS A", "SELECT * FROM SS_MV_ASIENTOS A"},
        {"SELECT * FROM V_TA_DEPOSITO D, V_TA_FAMILIAS F",
         "SELECT * FROM SS_V_TA_DEPOSITO D, SS_V_TA_FAMILIAS F"},
        {"SELECT * FROM AC_CUENTASDIARIO A", "SELECT * FROM SS_AC_CUENTASDIARIO A"},
        {"SELECT * FROM AC_CUENTASDIARIO_CCOSTO A", "SELECT * FROM SS_AC_CUENTAS_DIARIO_CCOSTO A"},
        // the marker keeps the real account table, also where it was written without it
        {"SELECT * FROM @Admin_MA_CUENTAS C, V_TA_CAJAS X JOIN MA_CUENTAS M ON 1=1",
         "SELECT * FROM MA_CUENTAS C, SS_V_TA_CAJAS X JOIN MA_CUENTAS M ON 1=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SS_TSinonimos(c.in, false, true, "ocnp"), c.out) << c.in;
}

// The program name is compared case-insensitively against both lists. When it appears in the fifth
// argument V_TA_DEPOSITO stays, when it appears in the sixth V_TA_FAMILIAS stays, and when it
// appears in neither both are replaced.
TEST(DbdllSinonimos, SiblingProgramsKeepTheirViews) {
    const std::string sql = "SELECT * FROM V_TA_DEPOSITO D, V_TA_FAMILIAS F";
    EXPECT_EQ(SS_TSinonimos(sql, false, true, "proga", {"PROGA", "PROGB"}, {"PROGC"}),
              "SELECT * FROM V_TA_DEPOSITO D, SS_V_TA_FAMILIAS F");
    EXPECT_EQ(SS_TSinonimos(sql, false, true, "PROGC", {"PROGA"}, {"progc", "PROGD"}),
              "SELECT * FROM SS_V_TA_DEPOSITO D, V_TA_FAMILIAS F");
    EXPECT_EQ(SS_TSinonimos(sql, false, true, "ocnp", {"PROGA"}, {"PROGC"}),
              "SELECT * FROM SS_V_TA_DEPOSITO D, SS_V_TA_FAMILIAS F");
}

TEST(DbdllPrepareStatement, MarkerRemovalAndSynonymsForCreateDropScripts) {
    std::vector<std::string> translated;
    // The callback records each text it receives and wraps it in angle brackets, which shows in
    // the output exactly which statements went through it.
    auto synonyms = [&](const std::string& s) {
        translated.push_back(s);
        return "<" + s + ">";
    };
    // Removing the marker, in any case, takes precedence: a CREATE VIEW script that carries the
    // marker is only stripped. A table script is left alone. Only the view script without a marker
    // is handed to the callback.
    const Rewrite cases[] = {
        {"SELECT * FROM @admin_T", "SELECT * FROM T"},
        {"UPDATE @ADMIN_T SET A = 1", "UPDATE T SET A = 1"},
        {"DROP VIEW V CREATE VIEW V AS SELECT * FROM @Admin_MA_CUENTAS X",
         "DROP VIEW V CREATE VIEW V AS SELECT * FROM MA_CUENTAS X"},
        {"DROP TABLE X CREATE TABLE X (A INT) DELETE FROM Y",
         "DROP TABLE X CREATE TABLE X (A INT) DELETE FROM Y"},
        {"drop view V create view V as select * from MA_CUENTAS x",
         "<drop view V create view V as select * from MA_CUENTAS x>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prepareStatement(c.in, synonyms), c.out) << c.in;
    // ASSERT rather than EXPECT, so translated[0] is never read from an empty vector.
    ASSERT_EQ(translated.size(), 1u);
    EXPECT_EQ(translated[0], "drop view V create view V as select * from MA_CUENTAS x");
}

} // namespace
} // namespace ocnp::data
