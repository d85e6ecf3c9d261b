// The site's SQL Server driver and options: which driver a site's settings and installed drivers give,
// the driver string each driver receives, and the advice a failed encrypted login brings.
#include "data/engines/odbc/OdbcDriver.h"
#include "data/engines/odbc/OdbcSqlServer.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ocnp::data::odbc {
namespace {

const char* const kLine = R"(PROVIDER=SQLOLEDB;Server=SRV\INST,1433;Database =EMPRESA;UId=u;Pwd=p;)";

struct SiteCase {
    const char* name;
    // Keys of [SQLServer]: Driver, Encrypt, TrustServerCertificate, HostNameInCertificate.
    std::string driver, encrypt, trust, hostName;
    std::vector<std::string> installed;
    std::string expected;     // the driver string; empty when the settings must be refused
    std::string errorMention = {}; // a text the refusal's message holds
};

void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.name; }

class SqlServerSiteStrings : public ::testing::TestWithParam<SiteCase> {};

const std::string kFreeTdsBase =
    R"(Driver={FreeTDS};Server=SRV\INST;Port=1433;TDS_Version=7.4;ClientCharset=UTF-8;Database=EMPRESA;UID=u;PWD=p;)";
std::string microsoftBase(const std::string& driver) {
    return "Driver={" + driver + R"(};Server=SRV\INST,1433;Database=EMPRESA;UID=u;PWD=p;)";
}

TEST_P(SqlServerSiteStrings, DriverAndKeywords) {
    const SiteCase& c = GetParam();
    SqlServerSite site;
    try {
        site.options = SqlServerOptions::parse(c.driver, c.encrypt, c.trust, c.hostName);
        site.installed = c.installed;
        const DriverString ds = sqlServerDriverString(ConnectionString::parse(kLine), 3, site);
        ASSERT_FALSE(c.expected.empty()) << "expected a refusal, got " << ds.safeText;
        EXPECT_EQ(ds.text, c.expected);
        EXPECT_EQ(ds.driver, site.chosenDriver());
    } catch (const DbException& e) {
        ASSERT_TRUE(c.expected.empty()) << e.description();
        EXPECT_NE(e.description().find(c.errorMention), std::string::npos) << e.description();
        EXPECT_NE(e.description().find("[SQLServer]"), std::string::npos) << e.description();
        ASSERT_FALSE(e.records().empty());
        EXPECT_EQ(e.records().front().sqlState, "HY024");
    }
}

const std::vector<std::string> kWindowsSite = {"SQL Server", "ODBC Driver 17 for SQL Server",
                                               "ODBC Driver 18 for SQL Server", "Microsoft Access Driver (*.mdb)"};

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlServerSiteStrings,
    ::testing::Values(
        // ---- the driver: named by the site, else the best installed
        SiteCase{"NamedDriverWinsOverInstalled", "ODBC Driver 17 for SQL Server", "", "", "", kWindowsSite,
                 microsoftBase("ODBC Driver 17 for SQL Server")},
        SiteCase{"NamedDriverInBraces", "{SQL Server Native Client 11.0}", "", "", "", {},
                 microsoftBase("SQL Server Native Client 11.0")},
#ifdef _WIN32
        SiteCase{"BestInstalledIsDriver18", "", "", "", "", kWindowsSite,
                 microsoftBase("ODBC Driver 18 for SQL Server")},
        SiteCase{"OnlyTheOldDriver", "", "", "", "", {"SQL Server", "SQLite3 ODBC Driver"},
                 microsoftBase("SQL Server")},
        SiteCase{"OnlyFreeTdsAsUnderWine", "", "", "", "", {"SQLite3", "FreeTDS"}, kFreeTdsBase},
        SiteCase{"NothingInstalledNamesDriver18", "", "", "", "", {},
                 microsoftBase("ODBC Driver 18 for SQL Server")},
#else
        SiteCase{"FreeTdsFirstOnLinux", "", "", "", "", {"ODBC Driver 18 for SQL Server", "FreeTDS"}, kFreeTdsBase},
        SiteCase{"MicrosoftDriverWithoutFreeTds", "", "", "", "", {"SQLite3", "ODBC Driver 18 for SQL Server"},
                 microsoftBase("ODBC Driver 18 for SQL Server")},
        SiteCase{"NothingInstalledNamesFreeTds", "", "", "", "", {}, kFreeTdsBase},
#endif
        SiteCase{"InstalledNameKeepsItsCase", "", "", "", "", {"odbc driver 17 for sql server"},
#ifdef _WIN32
                 microsoftBase("odbc driver 17 for sql server")},
#else
                 microsoftBase("odbc driver 17 for sql server")},
#endif
        // ---- Microsoft's drivers: their own keywords
        SiteCase{"Driver18SelfSignedServer", "ODBC Driver 18 for SQL Server", "yes", "yes", "", {},
                 microsoftBase("ODBC Driver 18 for SQL Server") + "Encrypt=yes;TrustServerCertificate=yes;"},
        SiteCase{"Driver18Strict", "ODBC Driver 18 for SQL Server", "Strict", "", "sql.empresa.local", {},
                 microsoftBase("ODBC Driver 18 for SQL Server") +
                     "Encrypt=strict;HostNameInCertificate=sql.empresa.local;"},
        SiteCase{"Driver18WithoutEncryption", "ODBC Driver 18 for SQL Server", "no", "", "", {},
                 microsoftBase("ODBC Driver 18 for SQL Server") + "Encrypt=no;"},
        SiteCase{"SpanishAndMicrosoftWords", "ODBC Driver 18 for SQL Server", "Mandatory", "sí", "", {},
                 microsoftBase("ODBC Driver 18 for SQL Server") + "Encrypt=yes;TrustServerCertificate=yes;"},
        SiteCase{"Driver17LeavesOutTheCertificateName", "ODBC Driver 17 for SQL Server", "yes", "no", "srv", {},
                 microsoftBase("ODBC Driver 17 for SQL Server") + "Encrypt=yes;TrustServerCertificate=no;"},
        SiteCase{"OldDriverEncrypts", "SQL Server", "yes", "yes", "", {},
                 microsoftBase("SQL Server") + "Encrypt=yes;TrustServerCertificate=yes;"},
        // ---- FreeTDS: Encryption=off|require; no certificate keywords
        SiteCase{"FreeTdsRequiresEncryption", "FreeTDS", "yes", "yes", "srv", {}, kFreeTdsBase + "Encryption=require;"},
        SiteCase{"FreeTdsWithoutEncryption", "FreeTDS", "no", "", "", {}, kFreeTdsBase + "Encryption=off;"},
        SiteCase{"FreeTdsDefault", "FreeTDS", "", "no", "", {}, kFreeTdsBase},
        // ---- refused
        SiteCase{"StrictNeedsDriver18", "ODBC Driver 17 for SQL Server", "strict", "", "", {}, "", "Encrypt=strict"},
        SiteCase{"StrictOnFreeTds", "FreeTDS", "strict", "", "", {}, "", "Encrypt=strict"},
        SiteCase{"EncryptValueUnknown", "FreeTDS", "quizas", "", "", {}, "", "Encrypt"},
        SiteCase{"TrustValueUnknown", "", "", "siempre", "", {}, "", "TrustServerCertificate"}),
    [](const ::testing::TestParamInfo<SiteCase>& i) { return std::string(i.param.name); });

// OCNP_ODBC_SQLSERVER_DRIVER still names the driver over the site's settings (tests and support use it).
TEST(SqlServerSite, EnvironmentDriverComesFirst) {
    SqlServerSite site;
    site.options = SqlServerOptions::parse("ODBC Driver 17 for SQL Server", "", "", "");
    site.installed = {"FreeTDS"};
    site.environmentDriver = "ODBC Driver 18 for SQL Server";
    EXPECT_EQ(site.chosenDriver(), "ODBC Driver 18 for SQL Server");
    site.environmentDriver.clear();
    EXPECT_EQ(site.chosenDriver(), "ODBC Driver 17 for SQL Server");
}

// The keys as a site writes them in its settings file (any case, blanks around, a comment).
TEST(SqlServerSite, ReadsTheSettingsFile) {
    testing::TempDir dir;
    testing::ScopedEnv appDir{"OCNP_APP_DIR", dir.path().string()};
    {
        std::ofstream f(dir.path() / "ZO000zi.INI", std::ios::binary);
        f << "[Exportacion]\r\nCarpetaSucursal1=C:\\OC\r\n[sqlserver]\r\n; el servidor de la casa central\r\n"
             "driver = ODBC Driver 17 for SQL Server\r\nENCRYPT=Yes\r\nTrustServerCertificate = yes \r\n";
    }
    const SqlServerOptions o = SqlServerOptions::fromSettingsFile();
    EXPECT_EQ(o.driver, "ODBC Driver 17 for SQL Server");
    EXPECT_EQ(o.encrypt, Encrypt::Yes);
    ASSERT_TRUE(o.trustServerCertificate.has_value());
    EXPECT_TRUE(*o.trustServerCertificate);
    EXPECT_TRUE(o.hostNameInCertificate.empty());
}

// ---- the advice, from the drivers' documented answers
struct AdviceCase {
    const char* name;
    std::string driver;
    std::string encrypt; // the site's Encrypt=
    std::vector<ErrorRecord> records;
    std::string mentions; // empty: no advice
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

ErrorRecord rec(const std::string& state, long native, const std::string& text) {
    return ErrorRecord{0, text, "driver", state, native, text}; // as read from the driver: its own words
}

class EncryptionAdvice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(EncryptionAdvice, NamesTheKeyToChange) {
    const AdviceCase& c = GetParam();
    const auto advice = encryptionAdvice(c.records, c.driver, SqlServerOptions::parse("", c.encrypt, "", ""));
    if (c.mentions.empty()) {
        EXPECT_FALSE(advice.has_value()) << *advice;
        return;
    }
    ASSERT_TRUE(advice.has_value());
    EXPECT_NE(advice->find(c.mentions), std::string::npos) << *advice;
    EXPECT_NE(advice->find("[SQLServer] de ZO000zi.INI"), std::string::npos) << *advice;
}

const std::string kMs18 = "ODBC Driver 18 for SQL Server";

INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptionAdvice,
    ::testing::Values(
        AdviceCase{"WindowsUntrustedRoot", kMs18, "",
                   {rec("08001", -2146893019,
                        "[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: The certificate chain was issued "
                        "by an authority that is not trusted.\r\n"),
                    rec("08001", -2146893019,
                        "[Microsoft][ODBC Driver 18 for SQL Server]Client unable to establish connection")},
                   "TrustServerCertificate=yes"},
        AdviceCase{"LinuxSelfSigned", kMs18, "",
                   {rec("08001", 1,
                        "[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: [error:0A000086:SSL "
                        "routines::certificate verify failed:self-signed certificate]")},
                   "TrustServerCertificate=yes"},
        AdviceCase{"WrongPrincipal", kMs18, "strict",
                   {rec("08001", -2146893022,
                        "[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: The target principal name is "
                        "incorrect.")},
                   "HostNameInCertificate"},
        AdviceCase{"ServerWithoutEncryption", "ODBC Driver 17 for SQL Server", "yes",
                   {rec("08001", 0,
                        "[Microsoft][ODBC Driver 17 for SQL Server]The instance of SQL Server you attempted to "
                        "connect to does not support encryption.")},
                   "Encrypt=no"},
        AdviceCase{"NativeClientEncryptionNotSupported", "SQL Server Native Client 11.0", "yes",
                   {rec("08001", 21, "[Microsoft][SQL Server Native Client 11.0]Encryption not supported on the client.")},
                   "Encrypt=no"},
        AdviceCase{"OldDriverSslSecurityError", "SQL Server", "yes",
                   {rec("08001", 18, "[Microsoft][ODBC SQL Server Driver][DBNETLIB]SSL Security error"),
                    rec("01000", 772, "[Microsoft][ODBC SQL Server Driver][DBNETLIB]ConnectionOpen "
                                      "(SECDoClientHandshake()).")},
                   "Encrypt"},
        AdviceCase{"FreeTdsRequiredEncryptionRefused", "FreeTDS", "yes",
                   {rec("08001", 20002, "[FreeTDS][SQL Server]Unable to connect to data source"),
                    rec("08001", 20002, "[FreeTDS][SQL Server]Adaptive Server connection failed")},
                   "Encrypt=no"},
        // FreeTDS's records for an encrypted login that ended (either side refusing, or a certificate its
        // "ca file" does not vouch for) are the same: the advice follows the site's own setting.
        AdviceCase{"FreeTdsServerForcesEncryption", "FreeTDS", "no",
                   {rec("08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"),
                    rec("01000", 20002, "[FreeTDS][SQL Server]Adaptive Server connection failed")},
                   "quite Encrypt=no"},
        AdviceCase{"FreeTdsEncryptedLoginEnded", "FreeTDS", "",
                   {rec("08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"),
                    rec("01000", 20002, "[FreeTDS][SQL Server]Adaptive Server connection failed")},
                   "ca file"},
        // What is not the encryption's doing gets no advice.
        AdviceCase{"FreeTdsNobodyListens", "FreeTDS", "yes",
                   {rec("08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"),
                    rec("01000", 20009, "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or "
                                        "does not exist")},
                   ""},
        AdviceCase{"LoginRefused", kMs18, "yes",
                   {rec("28000", 18456, "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Login failed for "
                                        "user 'ventas'.")},
                   ""},
        AdviceCase{"NobodyListens", kMs18, "",
                   {rec("08001", 10061, "[Microsoft][ODBC Driver 18 for SQL Server]TCP Provider: No connection "
                                        "could be made because the target machine actively refused it.")},
                   ""}),
    [](const ::testing::TestParamInfo<AdviceCase>& i) { return std::string(i.param.name); });

// The advice reaches the caller first, before what the driver said, which stays (the advice carries the
// driver's words for the error log, not for the operator).
TEST(EncryptionAdvice, ComesFirstInTheOpenFailure) {
    auto driver = makeSqlServerDriver("ODBC Driver 18 for SQL Server");
    std::vector<ErrorRecord> records = {
        rec("08001", -2146893019, "SSL Provider: The certificate chain was issued by an authority that is not trusted.")};
    driver->explainOpenFailure(records, "driver");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].description.find("TrustServerCertificate=yes"), std::string::npos) << records[0].description;
    EXPECT_EQ(records[0].description.find("SSL Provider"), std::string::npos) << records[0].description;
    EXPECT_EQ(records[0].engineText.rfind("SSL Provider", 0), 0u) << records[0].engineText;
    EXPECT_EQ(records[0].sqlState, "08001");
    EXPECT_EQ(records[1].description.rfind("SSL Provider", 0), 0u);
}

} // namespace
} // namespace ocnp::data::odbc
