#pragma once
// The connection object the data-access class owns (gCnn): state, error list, time-outs, cursor
// location, default database, statements, transactions and schema rowsets over any engine.
#include "data/common/Error.h"
#include "data/engines/Engine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ocnp::data {

class Recordset;
using RecordsetPtr = std::shared_ptr<Recordset>;

enum ObjectState : int { kStateClosed = 0, kStateOpen = 1 };
enum CursorLocation : int { kUseServer = 2, kUseClient = 3 };
enum CursorType : int { kOpenForwardOnly = 0, kOpenKeyset = 1, kOpenDynamic = 2, kOpenStatic = 3 };
enum LockType : int { kLockReadOnly = 1, kLockPessimistic = 2, kLockOptimistic = 3, kLockBatchOptimistic = 4 };
enum SchemaKind : int { kSchemaColumns = 4, kSchemaTables = 20 };
enum IsolationLevel : int {
    kIsolationReadUncommitted = kIsolationReadUncommittedLevel,
    kIsolationReadCommitted = kIsolationReadCommittedLevel
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    static std::shared_ptr<Connection> create();
    ~Connection();

    // Properties, as the system sets and reads them.
    int connectionTimeout = 15; // seconds to log in; it wins over a "Connect Timeout" in the string
    int commandTimeout = 30;    // seconds
    int cursorLocation = kUseServer;
    // Asked of the server by engines that have isolation levels (read uncommitted for the suite's reads):
    // at every open, reconnections included, and on an open connection from its next call on.
    int isolationLevel = kIsolationReadCommitted;
    const std::string& connectionString() const { return connectionString_; }
    void setConnectionString(const std::string& s); // 3705 when open
    int state() const;
    Errors& errors() { return errors_; }
    const Errors& errors() const { return errors_; }
    std::string defaultDatabase() const;
    void setDefaultDatabase(const std::string& name); // 3704 when closed

    // Opens with the given string (or the stored one when empty). Throws DbException; the provider's
    // records go to errors(). 3705 when already open.
    void open(const std::string& connectionString = "", const std::string& user = "",
              const std::string& password = "", long options = -1);
    // Starts opening with the given string, and the properties as they are now, on a helper thread, so
    // that a login that waits for a distant server overlaps other work. The open that follows takes it
    // up when it is given the same string and properties (a failure of the login is then that open's
    // failure, with its records); with others it opens anew. Only for SQL Server strings, and only while
    // the connection is closed: nothing else waits for a network at its login.
    // `firstQuery`: a query the open's first statement will be, run with the login (OpenOptions).
    void openAhead(const std::string& connectionString, const std::string& firstQuery = "");
    // 3704 when already closed.
    void close();
    // Runs a statement or batch; returns a forward-only read-only result set over its rows (closed when
    // the statement returns none). Errors: DbException, records on errors().
    RecordsetPtr execute(const std::string& sql, long& recordsAffected, long options = -1);
    RecordsetPtr execute(const std::string& sql) {
        long n = 0;
        return execute(sql, n);
    }
    long executeWithParams(const std::string& sql, const std::vector<Variant>& params);
    // One UPDATE or DELETE with "?" placeholders: the rows the statement itself changed (EngineConnection).
    long changeRows(const std::string& sql, const std::vector<Variant>& params);
    // The first value of the first row of a query with "?" placeholders (null when no row).
    Variant scalarWithParams(const std::string& sql, const std::vector<Variant>& params);
    void beginTrans();
    void commitTrans();
    void rollbackTrans();
    // A query to go in the same request as the next statement (EngineConnection::readWithNext); nothing
    // while the connection is closed.
    void readWithNext(const std::string& sql) {
        if (engine_) engine_->readWithNext(sql);
    }
    // Whether beginTrans started a transaction that no commit or rollback has ended yet (on this
    // session: a reopened connection has none).
    bool inTransaction() const { return inTransaction_; }
    // The query that reads, in an INSERT's batch, the identity that INSERT generated; empty when the
    // engine has none (or the connection is closed).
    std::string insertedIdentityQuery() const { return engine_ ? engine_->insertedIdentityQuery() : std::string(); }
    // Whether the database still holds that transaction: it may have ended it itself (a deadlock
    // victim's is rolled back) or lost it with the link (false then). nullopt when the engine cannot tell.
    std::optional<bool> transactionOpen();
    // Schema rowset: kSchemaTables (no restrictions) or kSchemaColumns with restrictions
    // (catalog, schema, table, column); an empty Variant or text restricts nothing.
    RecordsetPtr openSchema(int schema, const std::vector<Variant>& restrictions = {});

    // For the client model: the engine, once open; and the guard that lets streaming results finish
    // reading before another statement runs on the same connection.
    EngineConnection* engine() { return engine_.get(); }
    void registerStreaming(const std::shared_ptr<Recordset>& rs);
    void settleStreaming(); // buffers the rest of every streaming result set still open
    // Runs f against the engine: clears errors(), settles streaming results, and on DbException copies
    // its records to errors() and rethrows.
    template <class F> auto call(F&& f) -> decltype(f(*static_cast<EngineConnection*>(nullptr)));

private:
    struct Ahead;
    Connection() = default;
    void requireOpen() const;
    // What an open with this text (the string with any user and password) asks of the engine.
    OpenOptions openOptions(const std::string& text) const;
    // Tells the engine of a change of isolationLevel since it last heard of it.
    void applyIsolationLevel();
    std::string connectionString_;
    Errors errors_;
    std::unique_ptr<EngineConnection> engine_;
    std::shared_ptr<Ahead> ahead_; // an open under way on a helper thread, not yet taken up
    std::vector<std::weak_ptr<Recordset>> streaming_;
    bool inTransaction_ = false;
    int engineIsolation_ = kIsolationReadCommitted; // the level the engine's session was given
};

using ConnectionPtr = std::shared_ptr<Connection>;

template <class F> auto Connection::call(F&& f) -> decltype(f(*static_cast<EngineConnection*>(nullptr))) {
    requireOpen();
    errors_.clear();
    try {
        settleStreaming();
        applyIsolationLevel();
        return f(*engine_);
    } catch (const DbException& e) {
        errors_.assign(e.records());
        throw;
    }
}

} // namespace ocnp::data
