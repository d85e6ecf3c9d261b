#pragma once
// What sets one ODBC driver apart, each in a file of its own and chosen when the connection opens:
// SQL Server through FreeTDS or Microsoft's driver (OdbcSqlServer.cpp), the SQLite3 driver
// (OdbcSqlite.cpp), PostgreSQL (OdbcPostgres.cpp). Any other driver (Oracle, MDBTools) gets the plain
// behaviour of this interface. The engine itself (OdbcConnection.cpp) knows none of them by name.
#include "base/AsciiText.h"
#include "base/DateTime.h"
#include "data/common/ConnectionString.h"
#include "data/common/EngineText.h"
#include "data/common/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ocnp::data::odbc {

// How a column's values are fetched.
enum class ReadAs { Integer, Boolean, Double, Decimal, Date, Text, Binary };

struct ColumnRead {
    ReadAs as = ReadAs::Text;
    int scale = 0; // decimals; -1 when unknown (the value's own decimals decide)
};

struct ColumnType {
    int adoType;
    ColumnRead read;
};

class Driver {
public:
    virtual ~Driver() = default;

    // ---- opening (the driver is known by its name only) ----
    // The driver string that reaches SQLDriverConnect.
    virtual std::string connectText(const std::string& text) const { return text; }
    // Around the SQLDriverConnect call.
    virtual void beforeConnect() {}
    virtual void afterConnect() {}
    // The diagnostics of a failed connect, completed with what the driver leaves unsaid.
    virtual void explainOpenFailure(std::vector<ErrorRecord>& records, const std::string& source) const {
        (void)records, (void)source;
    }

    // ---- the session (the server has named itself) ----
    // Text calls: wide (UTF-16) or narrow UTF-8 for drivers without wide entry points.
    virtual bool wideCalls() const { return true; }
    // Statements run after every connect, reconnections included, before anything else runs: settings
    // that return nothing (SET ...).
    virtual std::vector<std::string> sessionSetup() const { return {}; }
    // Whether the server runs batches of text, each statement answered in its turn: the session's
    // settings then go in one batch ahead of its first statement, and a query read ahead in the batch of
    // the one before it, so that neither costs a wait for the server of its own. Otherwise the settings
    // run each on its own when the connection opens, and nothing is read ahead.
    virtual bool runsBatchesOfText() const { return false; }
    // Puts the driver's diagnostics into SQL Server numbering (native errors and SQL states).
    virtual void mapNatives(std::vector<ErrorRecord>& records) const;
    // What one of the driver's diagnostics (already mapped) says of the link to the server. Every driver:
    // SQL state class 08 and the general network error are a lost link; the socket errors WinSock 10054
    // and errno 104 (connection reset) are one unless the driver says the link is alive.
    virtual LinkSign linkSign(const ErrorRecord& record) const;
    // How the operator is told of the driver's failures: a file of this machine or a server.
    virtual EngineKind engineKind() const { return EngineKind::Server; }
    // Whether a failure with these diagnostics (already mapped) lost the link; `linkDead` is the driver's
    // own view of the link, nullopt when it cannot tell.
    bool connectionLost(const std::vector<ErrorRecord>& records, std::optional<bool> linkDead) const;
    // Puts a failure's diagnostics (already mapped) into the operator's words. Where the failure lost the
    // link (`lost`, from connectionLost()), each record this driver reads as a sign of it says so: the
    // operator's wording follows linkSign(), the one list of such numbers.
    void putInOperatorWords(std::vector<ErrorRecord>& records, bool lost) const;
    // The statements that carry one of the system's statements (SQL Server dialect) to the server. `run`
    // executes a statement of the driver's own language on the connection.
    virtual std::vector<std::string> prepare(const std::string& sql,
                                             const std::function<void(const std::string&)>& run) {
        (void)run;
        return {sql};
    }
    // Whether the row count the driver gives for this statement means anything.
    virtual bool countsRows(const std::string& text) const {
        (void)text;
        return true;
    }
    // A better type for a column than its ODBC type (drivers that report most columns as text).
    virtual std::optional<ColumnType> declaredType(short sqlType, const std::string& typeName) const {
        (void)sqlType, (void)typeName;
        return std::nullopt;
    }
    // The query that reads, in an INSERT's batch, the identity that INSERT generated; empty when the
    // driver's language has none that a trigger's inserts leave alone.
    virtual std::string insertedIdentityQuery() const { return {}; }
    // The query that reads, in a change's batch right after it, the rows that statement itself changed
    // whatever the session's NOCOUNT and its table's triggers; empty when the driver's count is the
    // statement's own.
    virtual std::string changedRowsQuery() const { return {}; }
    // The statement that gives the session an isolation level (ADO's values); empty when the driver has
    // none or the level is the server's default.
    virtual std::string isolationStatement(int adoLevel) const {
        (void)adoLevel;
        return {};
    }
    // A query of the driver's language whose one value counts the session's open transactions; nullopt
    // when the driver has none.
    virtual std::optional<std::string> transactionCountQuery() const { return std::nullopt; }
    // The text a date parameter goes as, for drivers whose timestamp parameters the server would not take as
    // the column's own type; nullopt: as a timestamp.
    virtual std::optional<std::string> dateParameterText(const DateTime& date) const {
        (void)date;
        return std::nullopt;
    }

    // ---- catalog ----
    // The connection's only database, for drivers without catalogs (one file a connection).
    virtual std::optional<std::string> soleCatalog() const { return std::nullopt; }
    virtual bool hiddenTable(const std::string& name) const {
        (void)name;
        return false;
    }
    // The current database as the layer names it, from what the driver reports.
    virtual std::string currentDatabase(const std::string& reported) const { return reported; }
    // True when switching to `name` needs no call to the driver; throws DbException when the driver cannot.
    virtual bool databaseSwitchDone(const std::string& name) const {
        (void)name;
        return false;
    }
};

// The driver for a connection: by the DBMS the server names (SQL_DBMS_NAME) once connected, by the
// driver's name before that (dbmsName empty).
std::unique_ptr<Driver> driverFor(const std::string& driverName, const std::string& dbmsName,
                                  const ConnectionString& cs);

// The files of each driver.
std::unique_ptr<Driver> makeSqlServerDriver(const std::string& driverName = "");
std::unique_ptr<Driver> makePostgresDriver();
std::unique_ptr<Driver> makeSqliteDriver(const ConnectionString& cs, const std::string& source);
bool isSqliteDriverName(const std::string& driverName);

// Shared by the drivers that report standard SQL states.
void mapByState(std::vector<ErrorRecord>& records);

} // namespace ocnp::data::odbc
