// Whether a failure lost the connection: each engine decides for its own drivers, and the layers above
// read only the verdict the engine leaves on the error list.
#include "data/common/Error.h"
#include "data/engines/embedded/EmbeddedConnection.h"
#include "data/engines/odbc/OdbcDriver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

namespace ocnp::data {
namespace {

std::unique_ptr<odbc::Driver> odbcDriver(const std::string& name) {
    if (name == "FreeTDS") return odbc::makeSqlServerDriver("FreeTDS");
    if (name == "PostgreSQL") return odbc::makePostgresDriver();
    if (name == "SQLite3")
        return odbc::makeSqliteDriver(ConnectionString::parse("Driver=SQLite3;Database=x.db;"), "SQLite3");
    return std::make_unique<odbc::Driver>(); // any other driver (Oracle, MDBTools)
}

struct LossCase {
    const char* driver; // an ODBC driver, or "embedded" (then `native` is SQLite's result code)
    const char* state;
    long native;                  // as the driver reports it, before the mapping to SQL Server numbering
    std::optional<bool> linkDead; // the driver's SQL_ATTR_CONNECTION_DEAD; nullopt: it cannot tell
    bool lost;
};

constexpr std::optional<bool> kCannotTell = std::nullopt;

// One failure with one diagnostic, read as the engine reads it when a statement fails.
bool lostAfter(const LossCase& c) {
    if (std::string(c.driver) == "embedded") return sqliteLinkLost(static_cast<int>(c.native));
    auto driver = odbcDriver(c.driver);
    std::vector<ErrorRecord> records{
        ErrorRecord{err::kCommandError, "diagnostic", c.driver, c.state, c.native}};
    driver->mapNatives(records);
    return driver->connectionLost(records, c.linkDead);
}

TEST(LostConnection, EachDriverDecidesForItsOwnDiagnostics) {
    const LossCase cases[] = {
        // SQL Server (FreeTDS, Microsoft's drivers). A connection-class state or the network error is a
        // lost link even where the driver still thinks the link alive (it says "failed to send" first).
        {"FreeTDS", "08S01", 20004, kCannotTell, true},
        {"FreeTDS", "08S01", 20004, false, true},
        {"FreeTDS", "08S01", 10054, false, true},
        {"FreeTDS", "01000", err::kNativeNetwork, false, true},
        // FreeTDS's own numbers and the socket resets are also server messages (104: ORDER BY items in a
        // UNION): they count only where the driver cannot tell, and a dead link counts whatever is said.
        {"FreeTDS", "HY000", 20004, kCannotTell, true},
        {"FreeTDS", "HY000", 20006, kCannotTell, true},
        {"FreeTDS", "HY000", 20009, kCannotTell, true},
        {"FreeTDS", "HY000", 20017, kCannotTell, true},
        {"FreeTDS", "HY000", 20020, kCannotTell, true},
        {"FreeTDS", "HY000", 20004, false, false},
        {"FreeTDS", "42000", 104, kCannotTell, true},
        {"FreeTDS", "42000", 104, false, false},
        {"FreeTDS", "HY000", 10054, false, false},
        {"FreeTDS", "42S02", err::kNativeInvalidObject, kCannotTell, false},
        {"FreeTDS", "42S02", err::kNativeInvalidObject, true, true},
        {"FreeTDS", "HYT00", 20003, kCannotTell, false}, // a time-out leaves the link as it was
        // PostgreSQL: the server ending the session is a lost link; an ordinary error is not.
        {"PostgreSQL", "57P01", 7, false, true},
        {"PostgreSQL", "57P02", 7, false, true},
        {"PostgreSQL", "57P03", 7, false, true},
        {"PostgreSQL", "08006", 26, false, true},
        {"PostgreSQL", "42P01", 7, kCannotTell, false},
        {"PostgreSQL", "HY000", 104, kCannotTell, true},
        {"PostgreSQL", "HY000", 20004, kCannotTell, false}, // FreeTDS's numbers are FreeTDS's
        // The SQLite3 driver reports nearly everything as HY000.
        {"SQLite3", "HY000", 1, kCannotTell, false},
        {"SQLite3", "08S01", 0, false, true},
        {"SQLite3", "HY000", 1, true, true},
        // Any other driver: the standard states; an Oracle application's own error 20004 is not a loss.
        {"Oracle", "08S01", 3113, false, true},
        {"Oracle", "HY000", 20004, kCannotTell, false},
        {"Oracle", "HY000", 10054, kCannotTell, true},
        // The embedded engine: a database file that can no longer be read.
        {"embedded", "", SQLITE_IOERR, kCannotTell, true},
        {"embedded", "", SQLITE_IOERR_READ, kCannotTell, true},
        {"embedded", "", SQLITE_CANTOPEN, kCannotTell, true},
        {"embedded", "", SQLITE_NOTADB, kCannotTell, true},
        {"embedded", "", SQLITE_CORRUPT, kCannotTell, true},
        {"embedded", "", SQLITE_BUSY, kCannotTell, false},
        {"embedded", "", SQLITE_FULL, kCannotTell, false},
        {"embedded", "", SQLITE_READONLY, kCannotTell, false},
        {"embedded", "", SQLITE_CONSTRAINT_UNIQUE, kCannotTell, false},
    };
    for (const auto& c : cases) {
        const std::string dead = !c.linkDead ? "cannot tell" : *c.linkDead ? "dead" : "alive";
        EXPECT_EQ(lostAfter(c), c.lost) << c.driver << " " << c.state << " " << c.native << ", link " << dead;
    }
}

// What the operator reads of a driver's diagnostic follows the same verdict: a number the driver reads as
// a lost link says so where the failure lost it, and reads as any other refusal where the link is alive.
TEST(LostConnection, TheOperatorReadsTheDriversVerdict) {
    struct WordsCase {
        LossCase failure;
        const char* told; // what the operator reads of the driver's record
    };
    const char* const lost = "Se perdió la conexión con el servidor.";
    const WordsCase cases[] = {
        {{"FreeTDS", "HY000", 20020, kCannotTell, true}, lost},
        {{"FreeTDS", "HY000", 20004, kCannotTell, true}, lost},
        {{"FreeTDS", "HY000", 20017, kCannotTell, true}, lost},
        {{"FreeTDS", "HY000", 20004, false, false},
         "La base de datos rechazó la operación (error nº 20004)."},
        {{"FreeTDS", "HY000", 20006, false, false},
         "La base de datos rechazó la operación (error nº 20006)."},
        {{"FreeTDS", "42000", 104, kCannotTell, true}, lost},
        {{"FreeTDS", "HY000", 20009, kCannotTell, true},
         "No se pudo establecer la conexión con el servidor."},
        {{"FreeTDS", "08S01", 20004, false, true}, lost},
        {{"PostgreSQL", "57P01", 7, false, true}, lost},
        {{"PostgreSQL", "HY000", 20004, kCannotTell, false},
         "La base de datos rechazó la operación (error nº 20004)."},
        {{"Oracle", "HY000", 20004, kCannotTell, false},
         "La base de datos rechazó la operación (error nº 20004)."},
    };
    for (const auto& c : cases) {
        const LossCase& f = c.failure;
        auto driver = odbcDriver(f.driver);
        std::vector<ErrorRecord> records{
            ErrorRecord{err::kCommandError, "driver's words", f.driver, f.state, f.native, "driver's words"}};
        driver->mapNatives(records);
        const bool lostLink = driver->connectionLost(records, f.linkDead);
        driver->putInOperatorWords(records, lostLink);
        EXPECT_EQ(lostLink, f.lost) << f.driver << " " << f.native;
        EXPECT_EQ(records[0].description, c.told) << f.driver << " " << f.state << " " << f.native;
    }
}

// The layers above see one thing: the failure's first entry is the general network error, numbered as a
// lost connection's handler expects, with what the driver said kept behind it.
TEST(LostConnection, TheVerdictReachesTheLayersAboveAsTheFirstEntry) {
    std::vector<ErrorRecord> records{
        ErrorRecord{err::kCommandError, "Write to the server failed", "FreeTDS", "08S01", 20006}};
    EXPECT_FALSE(reportsLostConnection(records));
    markConnectionLost(records, "FreeTDS");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(reportsLostConnection(records));
    EXPECT_EQ(records[0].sqlState, "08S01");
    EXPECT_EQ(records[0].source, "FreeTDS");
    EXPECT_EQ(records[1].description, "Write to the server failed");
    for (const auto& r : records)
        EXPECT_EQ(r.number, err::kUnspecified);
    // Already first: nothing is added.
    markConnectionLost(records, "FreeTDS");
    EXPECT_EQ(records.size(), 2u);

    Errors list;
    EXPECT_FALSE(reportsLostConnection(list));
    list.assign(records);
    EXPECT_TRUE(reportsLostConnection(list));
    list.assign({ErrorRecord{err::kCommandError, "no such table", "x", "42S02", err::kNativeInvalidObject},
                 records[0]});
    EXPECT_FALSE(reportsLostConnection(list)) << "the verdict is the first entry";

    // The numbers a handler may see for a lost connection.
    for (long n : {err::kUnspecified, err::kInvalidConnection, err::kObjectClosed})
        EXPECT_TRUE(mayBeLostConnection(n)) << n;
    for (long n : {err::kCommandError, err::kAuthFailed, err::kNoConnection, err::kIntegrity})
        EXPECT_FALSE(mayBeLostConnection(n)) << n;
}

} // namespace
} // namespace ocnp::data
