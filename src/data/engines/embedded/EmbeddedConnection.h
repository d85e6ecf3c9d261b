#pragma once
// The embedded engine: the company databases as SQLite files in one folder. Database D is the file
// D.db; statements in the SQL Server dialect are translated before they run.
#include "data/dialect/TsqlToSqlite.h"
#include "data/engines/Engine.h"

#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace ocnp::data {

// The embedded engine's lost connection: SQLite's result (primary or extended code) says the database
// file can no longer be read (an I/O error, a file that cannot be opened, is no longer a database or is
// damaged), which the layers above treat as a server gone away.
bool sqliteLinkLost(int resultCode);

class EmbeddedConnection : public EngineConnection {
public:
    EmbeddedConnection();
    ~EmbeddedConnection() override;

    void open(const OpenOptions& options) override;
    void close() override;
    bool isOpen() const override;
    std::unique_ptr<EngineCursor> execute(const std::string& sql, long& rowsAffected,
                                          int commandTimeoutSeconds) override;
    long executeWithParams(const std::string& sql, const std::vector<Variant>& params,
                           int commandTimeoutSeconds) override;
    Variant scalarWithParams(const std::string& sql, const std::vector<Variant>& params,
                             int commandTimeoutSeconds) override;
    std::vector<std::string> keyColumns(const std::string& table) override;
    Variant lastIdentity(int commandTimeoutSeconds) override;
    std::optional<bool> transactionOpen() override;
    void beginTrans() override;
    void commitTrans() override;
    void rollbackTrans() override;
    std::unique_ptr<EngineCursor> schemaTables() override;
    std::unique_ptr<EngineCursor> schemaColumns(const std::string& catalog, const std::string& schema,
                                                const std::string& table, const std::string& column) override;
    std::string defaultDatabase() const override;
    void setDefaultDatabase(const std::string& name) override;
    std::string engineName() const override { return "embedded"; }

    // The folder of the database files: OCNP_DATA_DIR, else DataDir of [Datos] in ZO000zi.INI,
    // else "data" in the application folder.
    static std::string dataFolder();
    // The file of database `name` in `folder` (exact name D.db first, then any *.db whose name matches
    // ignoring case); empty when there is none or the name could reach outside the folder.
    static std::string databaseFile(const std::string& folder, const std::string& name);

    // How the session reads day/month date texts (a server session sets its DATEFORMAT here).
    void setDateOrder(dialect::DateOrder order);

    sqlite3* handle() const; // the open SQLite connection (tests and benchmarks)

    // What refuses a statement before any of it runs, as a server refuses a batch it compiles: text that
    // cannot be read (102) or a column a table has not got (207). nullopt when nothing does: a table or
    // view not there yet is left to the run (a server resolves those names when the statement runs, and
    // the batch may make them first). Nothing is run. For the TDS test server, which compiles a batch
    // whole before it runs any of it.
    std::optional<DbException> compileError(const std::string& sql);

    struct Impl; // shared with the cursors, which may outlive the connection object

private:
    std::shared_ptr<Impl> d_;
};

} // namespace ocnp::data
