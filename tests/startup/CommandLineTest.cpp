/*
 * Pins down how the start-up command line is read. parseCommandLine turns a line of ';'-ended
 * '@Key=value' items into CommandLineValues, extractKey finds one key, and ObtieneIP with the two
 * detail builders turns the server text into what timing logs show. A table of lines drives one
 * parameterised check of every field. Separate tests cover the Oracle form, key lookup and address
 * extraction, and a randomised run checks promises that must hold on any input.
 */
#include "startup/CommandLine.h"
#include "base/AsciiText.h"

#include <gtest/gtest.h>

#include <random>

namespace ocnp::startup {
namespace {

// One command line and the fields it must yield. passwordIngresada is optional so that a line
// without a password key can be told apart from one whose password comes out empty. The last two
// members have defaults so most rows can leave them out.
struct LineCase {
    const char* name;
    std::string line;
    std::string server, database, user, usuarioIngresado;
    std::optional<std::string> passwordIngresada;
    std::string parametroAdicional = "";
    bool invalidArgument = false;
};

// Expected PasswordIngresada when the line has no password key at all.
const std::optional<std::string> kUntouched = std::nullopt;

class CommandLineCases : public ::testing::TestWithParam<LineCase> {};

// Each case also checks that no Oracle form was seen and that the connection string stays empty,
// since no server in the table starts with '#'.
TEST_P(CommandLineCases, ReadsTheSessionAsTheSuiteWritesIt) {
    const LineCase& c = GetParam();
    CommandLineValues v = parseCommandLine(c.line);
    EXPECT_EQ(v.server, c.server);
    EXPECT_EQ(v.database, c.database);
    EXPECT_EQ(v.user, c.user);
    EXPECT_EQ(v.UsuarioIngresado, c.usuarioIngresado);
    EXPECT_EQ(v.PasswordIngresada, c.passwordIngresada);
    EXPECT_EQ(v.ParametroAdicional, c.parametroAdicional);
    EXPECT_EQ(v.invalidArgument, c.invalidArgument);
    EXPECT_FALSE(v.oracle);
    EXPECT_EQ(v.connectionString, "");
}

// The empty prefix leaves each test named by its case name alone. In MenuStart the password EMP01
// equals the database name, so PasswordIngresada becomes the "* *" marker. The same happens when
// the match ignores case, with accented capitals, and with an empty password when no database was
// given. An empty password with a database stays empty.
INSTANTIATE_TEST_SUITE_P(
    , CommandLineCases,
    ::testing::Values(
        LineCase{"MenuStart", "@Server=SRV01;@DbName=EMP01;@Usuario=VENTAS;@Password=EMP01;@Caja=3;@Menu=1;",
                 "SRV01", "EMP01", "VENTAS", "VENTAS", "* *"},
        LineCase{"KeysInCapitalsValuesKeepCase", "@SERVER=MiServer;@dbname=Emp01;@USUARIO=Ventas;",
                 "MiServer", "Emp01", "Ventas", "Ventas", kUntouched},
        LineCase{"SpacesAroundValueAndEquals", "@DbName = EMP01 ;@Usuario=  ana ;", "", "EMP01", "ana", "ana",
                 kUntouched},
        LineCase{"EqualsSignsRemovedFromPassword", "@DbName=EMP;@Password=a=b==c;", "", "EMP", "", "", "abc"},
        LineCase{"ValueEndsAtFirstSemicolon", "@Server=a;b;@Password=x;y;", "a", "", "", "", "x"},
        LineCase{"PasswordEqualsDatabaseIgnoringCase", "@DbName=EMP01;@Password=emp01;", "", "EMP01", "", "",
                 "* *"},
        LineCase{"PasswordEqualsDatabaseLatinLetters", "@DbName=ÑANDÚ;@Password=ñandú;", "", "ÑANDÚ", "", "",
                 "* *"},
        LineCase{"EmptyPasswordNoDatabase", "@Password=;", "", "", "", "", "* *"},
        LineCase{"EmptyPasswordWithDatabase", "@DbName=EMP;@Password=;", "", "EMP", "", "", ""},
        LineCase{"OtherPassword", "@DbName=EMP;@Usuario=ADMIN;@Password=Secreta;", "", "EMP", "ADMIN",
                 "ADMIN", "Secreta"},
        LineCase{"EmptyLine", "", "", "", "", "", kUntouched},
        // "@Usuario" is found inside "@UsuarioLogeado" when that comes first.
        LineCase{"LoggedUserFirstOverlapsUser", "@UsuarioLogeado=PEPE;@Usuario=VENTAS;", "", "",
                 "LogeadoPEPE", "PEPE", kUntouched},
        LineCase{"LoggedUserAfterUser", "@Usuario=VENTAS;@UsuarioLogeado=PEPE;", "", "", "VENTAS", "PEPE",
                 kUntouched},
        LineCase{"EmptyLoggedUserFallsBackToUser", "@Usuario=VENTAS;@UsuarioLogeado= ;", "", "", "VENTAS",
                 "VENTAS", kUntouched},
        LineCase{"AdditionalParameter", "@ParametroAdicional= CAJA 1 ;@Server=S;", "S", "", "", "",
                 kUntouched, "CAJA 1"},
        // Without ";" the additional parameter takes the 19 characters after its key, and is no error.
        LineCase{"AdditionalParameterUnclosed", "@Server=S;@ParametroAdicional=ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                 "S", "", "", "", kUntouched, "ABCDEFGHIJKLMNOPQR"},
        LineCase{"AdditionalParameterUnclosedShort", "@ParametroAdicional=AB", "", "", "", "", kUntouched,
                 "AB"},
        // Any other key left open is empty and an invalid argument for start-up.
        LineCase{"ServerUnclosed", "@DbName=EMP;@Server=SRV01", "", "EMP", "", "", kUntouched, "", true},
        LineCase{"PasswordUnclosed", "@DbName=EMP;@Password=abc", "", "EMP", "", "", "", "", true},
        // An item without its ";" runs on to the next item's.
        LineCase{"MissingSemicolonRunsIntoNextItem", "@Server=SRV @DbName=EMP;", "SRV @DbNameEMP", "EMP", "",
                 "", kUntouched},
        LineCase{"OnlyEqualsAndBlanks", "@Server= = = ;@DbName====;", "", "", "", "", kUntouched}),
    [](const auto& info) { return std::string(info.param.name); });

// A server value whose first non-blank character is '#' marks Oracle. The server loses the '#',
// and the connection string is built from the database, user and password.
TEST(CommandLine, OracleMarkerBuildsTheConnectionString) {
    struct Case {
        std::string line, server, connection, passwordIngresada;
    };
    for (const Case& c : {
             Case{"@Server=#ORCL;@DbName=XE;@Usuario=U;@Password=tiger;", "ORCL",
                  "Provider=OraOLEDB.Oracle.1;Data Source=XE;User Id=U;Password=tiger;", "tiger"},
             // The connection string takes the password as given, never the trusted marker.
             Case{"@Server= #ORCL ;@DbName=XE;@Usuario=U;@Password=xe;", "ORCL",
                  "Provider=OraOLEDB.Oracle.1;Data Source=XE;User Id=U;Password=xe;", "* *"},
         }) {
        CommandLineValues v = parseCommandLine(c.line);
        EXPECT_TRUE(v.oracle) << c.line;
        EXPECT_EQ(v.server, c.server);
        EXPECT_EQ(v.connectionString, c.connection);
        EXPECT_EQ(v.PasswordIngresada, c.passwordIngresada);
    }
    // "#" only counts as the first character.
    CommandLineValues v = parseCommandLine("@Server=SRV#1;");
    // With '#' in the middle, the value is an ordinary server name and is kept whole.
    EXPECT_FALSE(v.oracle);
    EXPECT_EQ(v.server, "SRV#1");
}

// extractKey matches the key regardless of case. present says the key occurs, closed says a ';'
// ends its value, and an unclosed value comes back empty.
TEST(CommandLine, ExtractKeyReportsPresenceAndClosing) {
    KeyValue absent = extractKey("@Server=x;", "@DbName");
    EXPECT_FALSE(absent.present);
    KeyValue open = extractKey("@dbname=EMP", "@DbName");
    EXPECT_TRUE(open.present);
    EXPECT_FALSE(open.closed);
    EXPECT_EQ(open.value, "");
    KeyValue closed = extractKey("x @DBNAME=EMP; @DbName=OTRA;", "@DbName");
    EXPECT_TRUE(closed.closed);
    EXPECT_EQ(closed.value, "EMP"); // the first occurrence wins
}

// ObtieneIP drops everything up to the first '/' and everything from the first ':' after it, so
// 'a/b/c:1:2' gives 'b/c'. A name with neither, or with a backslash instance, passes through
// unchanged, and an empty name stays empty.
TEST(CommandLine, ObtieneIP) {
    const std::pair<std::string, std::string> cases[] = {
        {"PC01/10.0.0.5:1433", "10.0.0.5"},
        {"10.0.0.5:1433", "10.0.0.5"},
        {"PC01/10.0.0.5", "10.0.0.5"},
        {"SRV\\INSTANCIA", "SRV\\INSTANCIA"},
        {"a/b/c:1:2", "b/c"},
        {"host:", "host"},
        {"/x", "x"},
        {"", ""},
        {"SRV01", "SRV01"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ObtieneIP(in), out) << in;
}

// The detail strings carry the server as typed and the IP derived from it, but never the password.
// UsuarioLogeado falls back to the user when the line names no logged user.
TEST(CommandLine, TimingDetailsNameServerDatabaseAndUsersButNoPassword) {
    CommandLineValues v =
        parseCommandLine("@Server=PC01/10.0.0.5:1433;@DbName=EMP;@Usuario=ANA;@Password=S3creta;");
    EXPECT_EQ(parametrosDetail(v.server, v.database, v.user, v.UsuarioIngresado),
              "Server=PC01/10.0.0.5:1433 Db=EMP Usuario=ANA UsuarioLogeado=ANA");
    EXPECT_EQ(obtieneIpDetail(v.server), "Servidor=PC01/10.0.0.5:1433 IP=10.0.0.5");
}

// Whatever the line holds, parsing ends and keeps its promises: no value holds ";" or "=" or
// surrounding blanks, and the password is set exactly when its key is there.
TEST(CommandLine, MalformedAndRandomLinesNeverBreakIt) {
    // The pieces include key names, separators, a NUL byte and lone non-ASCII bytes, so random
    // joins produce overlapping keys, unclosed items and invalid UTF-8.
    const std::vector<std::string> pieces = {"@Server",   "@DbName",
                                             "@Usuario",  "@UsuarioLogeado",
                                             "@Password", "@ParametroAdicional",
                                             "@PASSWORD", "=",
                                             ";",         " ",
                                             "#",         "/",
                                             ":",         "ñ",
                                             "x",         std::string("\0", 1),
                                             "\xff",      "\xc3",
                                             "@"};
    // A fixed seed makes every run build the same 3000 lines, so a failure can be reproduced from
    // the line printed with it.
    std::mt19937 rng(20261208);
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        // Up to 23 tokens per line, and about a quarter of them are raw random bytes rather than
        // pieces.
        int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k) {
            if (rng() % 4 == 0)
                line += static_cast<char>(rng() % 256);
            else
                line += pieces[rng() % pieces.size()];
        }
        CommandLineValues v = parseCommandLine(line);
        for (const std::string* s : {&v.server, &v.database, &v.user, &v.password, &v.ParametroAdicional}) {
            EXPECT_EQ(s->find('='), std::string::npos) << line;
            EXPECT_EQ(s->find(';'), std::string::npos) << line;
            // An Oracle server is what follows its "#", blanks included.
            if (!s->empty() && !(v.oracle && s == &v.server)) {
                EXPECT_TRUE(s->front() != ' ' && s->back() != ' ') << "[" << *s << "] from [" << line << "]";
            }
        }
        // containsNoCase looks for the key text anywhere in the line, regardless of case, the same
        // way extractKey searches for keys.
        EXPECT_EQ(v.PasswordIngresada.has_value(), containsNoCase(line, "@password")) << line;
    }
    // A 1 MiB value checks that long input is read whole. The closed server keeps every character,
    // while the unclosed database comes back empty and marks the line invalid.
    std::string huge(1 << 20, 'A');
    CommandLineValues v = parseCommandLine("@Server=" + huge + ";@DbName=" + huge);
    EXPECT_EQ(v.server, huge);
    EXPECT_EQ(v.database, "");
    EXPECT_TRUE(v.invalidArgument);
    // A line of 65536 semicolons holds no keys, so the server stays empty.
    EXPECT_EQ(parseCommandLine(std::string(1 << 16, ';')).server, "");
}

} // namespace
} // namespace ocnp::startup
