// The trace of the ODBC calls, through the real FreeTDS driver against the TDS test server: what a site's
// support reads when it sets OCNP_ODBC_TRACE.
#include "data/engines/odbc/OdbcCalls.h"
#include "data/engines/odbc/OdbcConnection.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace ocnp;
using ocnp::testing::ProgramResult;
using ocnp::testing::runProgram;
using ocnp::testing::slurp;
using ocnp::testing::TdsServer;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The trace's line of the first call named `call` (with its diagnostics' lines), empty when there is none.
std::string entryOf(const std::string& trace, const std::string& call) {
    // Reads line by line: a line containing "] call " (spaces on both sides, so a longer call name
    // with the same start does not match) starts the entry. Each following line that begins with
    // four spaces is one of its diagnostics and is added. The first line without that indent ends
    // the scan, so only the first matching call is returned.
    std::istringstream in(trace);
    std::string line, entry;
    while (std::getline(in, line)) {
        if (!entry.empty()) {
            if (line.rfind("    ", 0) != 0) break;
            entry += line + "\n";
        } else if (line.find("] " + call + " ") != std::string::npos) {
            entry = line + "\n";
        }
    }
    return entry;
}

// Each test gets its own folder with TRAZA.db, holding the pedidos table, and a server with login
// TRAZA:TRAZA. TearDown sets the trace back to "0" so a test that fails midway leaves it off for
// the tests after it.
class TdsCallTrace : public ::testing::Test {
protected:
    void SetUp() override {
        ocnp::testing::execSql(dir.file("TRAZA.db"), "CREATE TABLE pedidos (id integer PRIMARY KEY);");
        server = std::make_unique<TdsServer>(dir.str(), std::vector<std::string>{"TRAZA:TRAZA"});
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
        OCNP_TDS_TEST_SERVER_ONLY("a table of its own on the test server");
    }
    void TearDown() override { data::odbc::setCallTrace("0"); }

    TempDir dir;
    std::unique_ptr<TdsServer> server;
};

TEST_F(TdsCallTrace, NamesEachCallItsReturnCodeItsPlaceAndTheDriversDiagnostics) {
    const std::string file = dir.file("odbc.trace");
    // Returns true once the trace file can be written; the last test shows false for a path that
    // cannot be.
    ASSERT_TRUE(data::odbc::setCallTrace(file));
    const std::string cs = server->connectionString("TRAZA", "TRAZA", "TRAZA");
    auto engine = data::makeOdbcEngine(data::ConnectionString::parse(cs));
    data::OpenOptions o;
    o.conn = data::ConnectionString::parse(cs);
    engine->open(o);
    long rows = 0;
    // Fetching until fetch() returns false makes the trace show the SQLFetch calls, including the
    // final SQL_NO_DATA.
    auto rowsRead = engine->execute("SELECT id FROM pedidos", rows, 10);
    while (rowsRead && rowsRead->fetch()) {
    }
    // A missing table makes the driver return SQL_ERROR, so the trace gets an entry with the
    // server's diagnostics.
    EXPECT_THROW(engine->execute("SELECT id FROM no_existe", rows, 10), data::DbException);
    // Tracing is switched off before the file is read, so the text compared later is the complete
    // trace.
    ASSERT_TRUE(data::odbc::setCallTrace("0"));
    const std::string trace = slurp(file);

    const std::string connect = entryOf(trace, "SQLDriverConnectW");
    EXPECT_NE(connect.find("dbc 0x"), std::string::npos) << connect;
    EXPECT_NE(connect.find("-> SQL_SUCCESS"), std::string::npos) << connect;
    EXPECT_NE(connect.find("OdbcConnection::open OdbcConnection.cpp:"), std::string::npos) << connect;
    // Searches the whole trace, not just the connect entry, for the password from the connection
    // string.
    EXPECT_EQ(trace.find("Pwd=TRAZA"), std::string::npos) << "the password never reaches the trace";

    // The failing statement: its call, SQL_ERROR and what the server said, with the place that ran it.
    std::string failed;
    // Each SQLExecDirectW entry runs up to the next line that starts with "[". The last entry that
    // holds SQL_ERROR is kept, and ++at moves the search past the match just found.
    for (size_t at = 0; (at = trace.find("] SQLExecDirectW ", at)) != std::string::npos; ++at) {
        const size_t end = trace.find("\n[", at);
        const std::string entry = trace.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.find("SQL_ERROR") != std::string::npos) failed = entry;
    }
    ASSERT_FALSE(failed.empty()) << trace;
    EXPECT_NE(failed.find("-> SQL_ERROR (-1) en execDirect OdbcConnection.cpp:"), std::string::npos)
        << failed;
    // 42S02 with native 208 is how SQL Server reports a table that does not exist.
    EXPECT_NE(failed.find("42S02 nativo 208: "), std::string::npos) << failed;
    EXPECT_NE(failed.find("no_existe"), std::string::npos) << failed;
    // The rows read in between.
    EXPECT_NE(trace.find("] SQLFetch stmt "), std::string::npos);
    EXPECT_NE(trace.find("-> SQL_NO_DATA (100)"), std::string::npos);

    // Off again: the calls go on and nothing more is written.
    engine->execute("SELECT id FROM pedidos", rows, 10);
    // The file is unchanged after a statement run with tracing off.
    EXPECT_EQ(slurp(file), trace);
    EXPECT_FALSE(data::odbc::callTraceOn());
}

// Runs the program's --check against a database the server lacks. The trace value is passed
// through OCNP_ODBC_TRACE: a file path, "1" for standard error, or "<unset>".
TEST_F(TdsCallTrace, TheVariableSwitchesItForTheProgram) {
    const fs::path app = dir.path() / "app";
    fs::create_directories(app);
    auto check = [&](const std::string& trace) {
        const std::string line = "@Server=" + server->serverName() +
                                 ";@DbName=NO_EXISTE;@Usuario=TRAZA;@UsuarioLogeado=ADMIN;@Password=TRAZA;";
        return runProgram(OCNP_EXE, {"--check", line},
                          ocnp::testing::withoutDisplay({{"OCNP_APP_DIR", app.string()},
                                                         {"OCNP_DRIVE_C", (dir.path() / "c").string()},
                                                         {"OCNP_ODBC_TRACE", trace}}),
                          app.string());
    };
    // To a file: a login the server refuses, with the server's words.
    const std::string file = dir.file("programa.trace");
    const ProgramResult toFile = check(file);
    EXPECT_NE(toFile.exitCode, 0);
    const std::string connect = entryOf(slurp(file), "SQLDriverConnectW");
    EXPECT_NE(connect.find("-> SQL_ERROR (-1)"), std::string::npos) << slurp(file);
    EXPECT_NE(connect.find("42000 nativo 18456: [FreeTDS][SQL Server]Login failed"), std::string::npos) << connect;
    // When the trace goes to a file, nothing of it is written to standard error.
    EXPECT_EQ(toFile.err.find("[odbc "), std::string::npos) << toFile.err;
    // To standard error, and nowhere when unset.
    EXPECT_NE(entryOf(check("1").err, "SQLDriverConnectW").find("SQL_ERROR"), std::string::npos);
    EXPECT_EQ(check("<unset>").err.find("[odbc "), std::string::npos);
}

TEST(CallTrace, AFileThatCannotBeWrittenLeavesItOff) {
    TempDir dir;
    // A path inside folders that do not exist makes setCallTrace return false and leaves tracing
    // off. An empty value returns true but also leaves tracing off.
    EXPECT_FALSE(data::odbc::setCallTrace((dir.path() / "no" / "such" / "folder" / "t.trace").string()));
    EXPECT_FALSE(data::odbc::callTraceOn());
    EXPECT_TRUE(data::odbc::setCallTrace(""));
    EXPECT_FALSE(data::odbc::callTraceOn());
}

} // namespace
