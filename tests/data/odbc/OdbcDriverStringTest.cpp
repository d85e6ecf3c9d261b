// The suite's connection strings as ODBC driver strings.
#include "data/engines/odbc/OdbcConnection.h"
#include "support/Platform.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

// One row of the mapping table. name becomes the test name; an empty expected means the call must
// throw, and only then are errorState and errorMentions checked. driver, server and timeout are
// compared only when the mapping succeeds.
struct MappingCase {
    const char* name;
    std::string input;
    std::string expected; // empty when the mapping must fail
    std::string driver;
    std::string server;
    int timeout = 0;
    std::string errorState = {};    // SQL state of the error entry when it fails
    std::string errorMentions = {}; // a word the error's description must hold
};

// Google Test prints a parameter with this, so a failing case shows only its name and not its
// connection string.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

// The driver and TDS overrides are unset so the default drivers are expected. OCNP_DRIVE_C makes
// the Jet case map C:\Datos\x.mdb to /srv/drive_c/Datos/x.mdb.
class DriverStringMapping : public ::testing::TestWithParam<MappingCase> {
protected:
    testing::ScopedEnv noSqlServerDriver{"OCNP_ODBC_SQLSERVER_DRIVER", std::nullopt};
    testing::ScopedEnv noOracleDriver{"OCNP_ODBC_ORACLE_DRIVER", std::nullopt};
    testing::ScopedEnv noAccessDriver{"OCNP_ODBC_ACCESS_DRIVER", std::nullopt};
    testing::ScopedEnv noTdsVersion{"OCNP_ODBC_TDS_VERSION", std::nullopt};
    testing::ScopedEnv driveC{"OCNP_DRIVE_C", std::string("/srv/drive_c")};
};

TEST_P(DriverStringMapping, MapsOrRejects) {
    const MappingCase& c = GetParam();
    // Only the FreeTDS and MDBTools rows are skipped on Windows; the others run everywhere.
    if (c.driver == "FreeTDS" || c.driver == "MDBTools")
        OCNP_SKIP_ON_WINDOWS("the expected string names the Linux driver " + c.driver);
    const auto cs = ConnectionString::parse(c.input);
    if (c.expected.empty()) {
        try {
            // 9 is the fallback login timeout: rows without a usable Connect Timeout expect 9,
            // while "Connect Timeout=5" gives 5 and "Connect Timeout=2" gives 2.
            odbc::toDriverString(cs, 9);
            FAIL() << "expected a failure for " << c.input;
        } catch (const DbException& e) {
            EXPECT_EQ(e.number(), err::kUnspecified);
            ASSERT_FALSE(e.records().empty());
            EXPECT_EQ(e.records().front().sqlState, c.errorState);
            EXPECT_NE(e.description().find(c.errorMentions), std::string::npos) << e.description();
        }
        return;
    }
    const auto ds = odbc::toDriverString(cs, 9);
    EXPECT_EQ(ds.text, c.expected);
    EXPECT_EQ(ds.driver, c.driver);
    EXPECT_EQ(ds.server, c.server);
    EXPECT_EQ(ds.loginTimeoutSeconds, c.timeout);
    // The masked text must lose the password in both spellings used in the table, including the
    // braced one that contains a semicolon.
    EXPECT_EQ(ds.safeText.find("s3cr;t"), std::string::npos) << ds.safeText;
    EXPECT_EQ(ds.safeText.find("s3cret"), std::string::npos) << ds.safeText;
}

// In the rows, the server is split into Server and Port for FreeTDS (SRV\INST,1433 gives
// Server=SRV\INST;Port=1433), while ds.server keeps the original. Key names are matched whatever
// their case and spacing ("Database ", "UId"), (local) becomes localhost and empty values are
// dropped. Failures carry 08001, HY000 or IM002 according to the row.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverStringMapping,
    ::testing::Values(
        MappingCase{
            "SqlServerInstanceAndPort",
            R"(PROVIDER=SQLOLEDB;Server=SRV\INST,1433;Database =EMPRESA;UId=u;Pwd=s3cret;Connect Timeout=5;)",
            R"(Driver={FreeTDS};Server=SRV\INST;Port=1433;TDS_Version=7.4;ClientCharset=UTF-8;Database=EMPRESA;UID=u;PWD=s3cret;)",
            "FreeTDS", R"(SRV\INST,1433)", 5},
        MappingCase{"SqlServerBuiltByTheSystem",
                    "PROVIDER=SQLOLEDB;Server=SRV01;Database =EMPRESA;UId=ventas;Pwd=s3cret;",
                    "Driver={FreeTDS};Server=SRV01;TDS_Version=7.4;ClientCharset=UTF-8;Database=EMPRESA;UID="
                    "ventas;PWD=s3cret;",
                    "FreeTDS", "SRV01", 9},
        MappingCase{
            "SqlServerPortOnly",
            "Provider=SQLOLEDB.1;Data Source=db.local, 14333 ;Initial Catalog=A;User Id=u;Password=s3cret;",
            "Driver={FreeTDS};Server=db.local;Port=14333;TDS_Version=7.4;ClientCharset=UTF-8;Database=A;UID="
            "u;PWD=s3cret;",
            "FreeTDS", "db.local, 14333", 9},
        MappingCase{"LocalServerName", "PROVIDER=SQLOLEDB;Server=(local);Database =B;",
                    "Driver={FreeTDS};Server=localhost;TDS_Version=7.4;ClientCharset=UTF-8;Database=B;",
                    "FreeTDS", "(local)", 9},
        MappingCase{"MissingValuesAreLeftOut",
                    "PROVIDER=SQLOLEDB;Server=S;Database =;UId=;Pwd=;Connect Timeout=;",
                    "Driver={FreeTDS};Server=S;TDS_Version=7.4;ClientCharset=UTF-8;", "FreeTDS", "S", 9},
        MappingCase{"BracedPasswordWithSemicolonAndBrace",
                    "PROVIDER=SQLOLEDB;Server=S;UId=u;Pwd={s3cr;t}}x};",
                    "Driver={FreeTDS};Server=S;TDS_Version=7.4;ClientCharset=UTF-8;UID=u;PWD={s3cr;t}}x};",
                    "FreeTDS", "S", 9},
        MappingCase{"DatabaseIsTrimmed", "PROVIDER=SQLOLEDB;Server=S;Database ={ A B };",
                    "Driver={FreeTDS};Server=S;TDS_Version=7.4;ClientCharset=UTF-8;Database=A B;", "FreeTDS",
                    "S", 9},
        MappingCase{"Oracle", "Provider=OraOLEDB.Oracle.1;Data Source=TNS;User Id=u;Password=s3cret;",
                    "Driver={Oracle};DBQ=TNS;UID=u;PWD=s3cret;", "Oracle", "TNS", 9},
        MappingCase{"Jet", R"(PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source =C:\Datos\x.mdb;)",
                    "Driver={MDBTools};DBQ=/srv/drive_c/Datos/x.mdb;", "MDBTools", R"(C:\Datos\x.mdb)", 9},
        MappingCase{"PlainOdbcPassesThrough", "Driver={SQLite3};Database=/tmp/a b.db;Connect Timeout=2",
                    "Driver={SQLite3};Database=/tmp/a b.db;Connect Timeout=2", "SQLite3", "/tmp/a b.db", 2},
        MappingCase{"DsnPassesThrough", "DSN=ventas;UID=a;PWD=s3cret", "DSN=ventas;UID=a;PWD=s3cret",
                    "ventas", "ventas", 9},
        MappingCase{"NoServer", "PROVIDER=SQLOLEDB;Database =EMPRESA;UId=u;", "", "", "", 0, "08001",
                    "servidor"},
        MappingCase{"BadPort", "PROVIDER=SQLOLEDB;Server=S,abc;", "", "", "", 0, "08001", "Puerto"},
        MappingCase{"OracleWithoutDataSource", "Provider=OraOLEDB.Oracle.1;User Id=u;", "", "", "", 0,
                    "08001", "Data Source"},
        MappingCase{"MalformedPart", "PROVIDER=SQLOLEDB;Server=S;garbage;", "", "", "", 0, "HY000",
                    "CLAVE=valor"},
        MappingCase{"UnclosedBrace", "PROVIDER=SQLOLEDB;Server=S;Pwd={abc", "", "", "", 0, "HY000",
                    "CLAVE=valor"},
        MappingCase{"UnknownProvider", "Provider=Foo.Bar;Data Source=x;", "", "", "", 0, "IM002", "Foo.Bar"},
        MappingCase{"Empty", "", "", "", "", 0, "IM002", "proveedor"}),
    [](const ::testing::TestParamInfo<MappingCase>& i) { return std::string(i.param.name); });

TEST(DriverStringMapping, ConfiguredDriversAreUsed) {
    // With a driver named in the environment, the SQL Server string keeps instance and port
    // together in Server and drops Port, TDS_Version and ClientCharset.
    testing::ScopedEnv sqlServer{"OCNP_ODBC_SQLSERVER_DRIVER", std::string("ODBC Driver 18 for SQL Server")};
    testing::ScopedEnv oracle{"OCNP_ODBC_ORACLE_DRIVER", std::string("Oracle 21 ODBC driver")};
    auto ds = odbc::toDriverString(
        ConnectionString::parse(R"(PROVIDER=SQLOLEDB;Server=SRV\INST,1433;Database =EMPRESA;UId=u;Pwd=p;)"),
        3);
    // Microsoft's driver takes instance and port in the server name and knows no TDS version.
    EXPECT_EQ(ds.text,
              R"(Driver={ODBC Driver 18 for SQL Server};Server=SRV\INST,1433;Database=EMPRESA;UID=u;PWD=p;)");
    ds = odbc::toDriverString(ConnectionString::parse("Provider=OraOLEDB.Oracle.1;Data Source=T;"), 3);
    EXPECT_EQ(ds.text, "Driver={Oracle 21 ODBC driver};DBQ=T;");
}

// text keeps the password for the driver, while safeText shows PWD=***. A pass-through string's
// Password key is masked too.
TEST(DriverStringMapping, MessagesNeverShowThePassword) {
    auto ds =
        odbc::toDriverString(ConnectionString::parse("PROVIDER=SQLOLEDB;Server=S;UId=u;Pwd=s3cret;"), 3);
    EXPECT_NE(ds.text.find("PWD=s3cret;"), std::string::npos);
    EXPECT_EQ(ds.safeText.find("s3cret"), std::string::npos);
    EXPECT_NE(ds.safeText.find("PWD=***;"), std::string::npos);
    ds = odbc::toDriverString(ConnectionString::parse("Driver={X};Password=s3cret;Server=S"), 3);
    EXPECT_EQ(ds.safeText.find("s3cret"), std::string::npos);
}

// Only values with ';' or '}', a leading '{' or a leading blank are braced, and an inner '}' is
// doubled: "a}b" gives "{a}}b}". '=' alone needs no braces, and the empty value stays empty.
TEST(QuoteValue, BracesOnlyWhatNeedsThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},   {"a;b", "{a;b}"}, {"a}b", "{a}}b}"}, {"{x", "{{x}"},
        {" lead", "{ lead}"}, {"", ""},         {"a=b", "a=b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(odbc::quoteValue(in), out) << in;
}

} // namespace
} // namespace ocnp::data
