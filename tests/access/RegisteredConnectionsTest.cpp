/*
 * Tests the file of registered connections. Covered are the key built from database and server,
 * parsing of one comma-separated line with five fields, reading a whole file with any line ending
 * and Windows-1252 text, lookup by key, the existence check, and appending a record with an
 * enciphered password. The file tests write raw bytes to BASES.TXT in a temporary folder and
 * compare raw bytes or parsed records, so exact line breaks and encoding are what is checked.
 */
#include "access/RegisteredConnections.h"

#include "base/AppPaths.h"
#include "base/TextFile.h"
#include "outside/Utility.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ocnp::access {
namespace {

using ocnp::testing::TempDir;

// Binary mode keeps "\r\n" and "\r" exactly as given, with no newline translation.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ConnectionKey, DatabaseSlashServerUpperCasedWithoutPort) {
    struct Case {
        const char* server;
        const char* database;
        const char* key;
    };
    // The key is DATABASE / SERVER, both trimmed and upper-cased, including non-ASCII letters. The
    // port after the first colon is dropped, while an instance after a backslash is kept. Empty
    // inputs still give " / ".
    const Case cases[] = {
        {"srv01\\sqlexpress:1450", "empresa", "EMPRESA / SRV01\\SQLEXPRESS"},
        {"srv01:1450", "empresa", "EMPRESA / SRV01"},
        {"  srv01  ", "  empresa ", "EMPRESA / SRV01"},
        {"srv01:1450:99", "empresa", "EMPRESA / SRV01"}, // only the first colon counts
        {"(embedded)", "Empresa", "EMPRESA / (EMBEDDED)"},
        {"srv01", "compañía", "COMPAÑÍA / SRV01"},
        {"", "", " / "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectionKey(c.server, c.database), c.key) << c.server << " " << c.database;
}

TEST(RecordLine, FiveFieldsPackedOrPaddedAnythingElseIsNoRecord) {
    struct Case {
        const char* line;
        bool record;
        const char* key;
        const char* server;
    };
    // A line is a record only with exactly five fields, and blanks around each field are trimmed.
    // Four or six fields, or an empty line, give no record.
    const Case cases[] = {
        {"EMPRESA / SRV01,empresa,empresa,ABCD,srv01:1450", true, "EMPRESA / SRV01", "srv01:1450"},
        // the 14-column print zones of the suite's writer: blanks after each comma
        {"EMPRESA / SRV01,            empresa,      empresa,      ABCD,         srv01", true,
         "EMPRESA / SRV01", "srv01"},
        {"  K ,db,us,pw,  srv  ", true, "K", "srv"},
        {",db,us,pw,srv", true, "", "srv"}, // a record, but one that is never listed
        {"K,db,us,pw", false, "", ""},
        {"K,db,us,pw,srv,extra", false, "", ""},
        {"K", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = parseRecordLine(c.line);
        ASSERT_EQ(r.has_value(), c.record);
        if (!r) continue;
        EXPECT_EQ(r->Nombre, c.key);
        EXPECT_EQ(r->Servidor, c.server);
    }
}

TEST(RegisteredFile, ReadsEveryLineEndAndSkipsWhatIsNoRecord) {
    TempDir dir;
    const std::string path = dir.file("BASES.TXT");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> listed;
    };
    // All cases rewrite the same file. A lone CR counts as a line end, blank keys and malformed or
    // blank lines are left out of the list, and duplicate keys are both listed in file order.
    const Case cases[] = {
        {"CR LF", "A / S,a,a,X,s\r\nB / S,b,b,X,s\r\n", {"A / S", "B / S"}},
        {"last line without a break", "A / S,a,a,X,s\r\nB / S,b,b,X,s", {"A / S", "B / S"}},
        {"lone CR from an append", "A / S,a,a,X,s\rB / S,b,b,X,s\r\n", {"A / S", "B / S"}},
        {"LF only", "A / S,a,a,X,s\nB / S,b,b,X,s\n", {"A / S", "B / S"}},
        {"blank key", "   ,a,a,X,s\r\nB / S,b,b,X,s\r\n", {"B / S"}},
        {"malformed lines", "A / S,a,a,X\r\nB / S,b,b,X,s\r\nC,c,c,X,s,t\r\n\r\n  \r\n", {"B / S"}},
        {"duplicates both listed", "A / S,a,a,X,s1\r\nA / S,a,a,X,s2\r\n", {"A / S", "A / S"}},
        {"Windows-1252",
         "COMPA\xD1\xCD"
         "A / S,compa\xF1\xED"
         "a,x,X,s\r\n",
         {"COMPAÑÍA / S"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, c.bytes);
        EXPECT_EQ(listedKeys(readRecords(path)), c.listed);
    }
}

TEST(RegisteredFile, LookupTakesTheFirstExactMatch) {
    TempDir dir;
    const std::string path = dir.file("BASES.TXT");
    writeBytes(path, "empresa / SRV01,low,low,X,lower\r\n"
                     "EMPRESA / SRV01,first,first,X,srv01:1450\r\n"
                     "EMPRESA / SRV01,second,second,X,srv02\r\n");
    const auto records = readRecords(path);
    // The wanted key is trimmed before comparing, but the comparison is case-sensitive. Among
    // duplicates the first line wins.
    auto r = findRecord(records, "  EMPRESA / SRV01 ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Dbname, "first");
    EXPECT_EQ(r->Servidor, "srv01:1450");
    EXPECT_EQ(findRecord(records, "empresa / SRV01")->Dbname, "low");
    EXPECT_FALSE(findRecord(records, "Empresa / Srv01"));
}

TEST(RegisteredFile, ExisteArchivo) {
    TempDir dir;
    writeBytes(dir.file("BASES.TXT"), "x");
    EXPECT_TRUE(ExisteArchivo(dir.file("BASES.TXT")));
    // Surrounding quotes are removed before the check, while a folder and an empty name both give
    // false.
    EXPECT_TRUE(ExisteArchivo("\"" + dir.file("BASES.TXT") + "\"")); // quotes are dropped
    EXPECT_FALSE(ExisteArchivo(dir.file("OTRO.TXT")));
    EXPECT_FALSE(ExisteArchivo(dir.str())); // a folder is no file
    EXPECT_FALSE(ExisteArchivo(""));
}

TEST(RegisteredFile, AppendStartsItsOwnLineAndEnciphersThePassword) {
    TempDir dir;
    const std::string path = dir.file("BASES.TXT");
    const std::string enc = outside::encipher("empresa");
    const std::string record = "EMPRESA / SRV01,empresa,empresa," + enc + ",srv01:1450\r\n";
    struct Case {
        const char* what;
        std::optional<std::string> before; // nullopt: no file
        std::string after;
    };
    const Case cases[] = {
        {"no file", std::nullopt, record},
        {"empty file", std::string(), record},
        {"ends with CR LF", std::string("A / S,a,a,X,s\r\n"), "A / S,a,a,X,s\r\n" + record},
        {"last line without a break", std::string("A / S,a,a,X,s"), "A / S,a,a,X,s\r" + record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.before) writeBytes(path, *c.before);
        // Arguments are path, key, database, user, password and server. Key, database and server
        // are trimmed on write, and the password is stored enciphered.
        AgregarBase(path, " EMPRESA / SRV01 ", " empresa ", "empresa", "empresa", " srv01:1450 ");
        EXPECT_EQ(readBytes(path), c.after);
        const auto records = readRecords(path);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().Nombre, "EMPRESA / SRV01");
        // The stored password reads back as the plain text only through outside::decipher.
        EXPECT_EQ(outside::decipher(records.back().Password), "empresa");
    }
}

TEST(RegisteredFile, AppendRefusesAFieldThatWouldBreakTheLine) {
    TempDir dir;
    const std::string path = dir.file("BASES.TXT");
    writeBytes(path, "A / S,a,a,X,s\r\n");
    try {
        // A comma in any field would make the line six fields, so the append throws before
        // writing. The message quotes the field that was refused.
        AgregarBase(path, "DB / SRV", "db", "db", "db", "srv,1433");
        ADD_FAILURE() << "a comma in the server was written";
    } catch (const TextFileError& e) {
        EXPECT_STREQ(e.what(),
                     "La conexión no se puede registrar: \"srv,1433\" contiene una coma o un salto de línea");
    }
    EXPECT_THROW(AgregarBase(path, "DB / SRV", "d\nb", "db", "db", "srv"), TextFileError);
    // Both refused appends leave the file exactly as it was.
    EXPECT_EQ(readBytes(path), "A / S,a,a,X,s\r\n");
}

TEST(RegisteredFile, AppendWritesWindows1252) {
    TempDir dir;
    const std::string path = dir.file("BASES.TXT");
    AgregarBase(path, "COMPAÑÍA / S", "compañía", "compañía", "x", "s");
    // 13 bytes is "COMPA" (5), one byte each for the two accented letters (2) and "A / S," (6),
    // which shows each accented letter takes one byte rather than two.
    EXPECT_EQ(readBytes(path).substr(0, 13), "COMPA\xD1\xCD"
                                             "A / S,");
    EXPECT_EQ(readRecords(path).at(0).Dbname, "compañía");
}

} // namespace
} // namespace ocnp::access
