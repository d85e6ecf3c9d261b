/*
 * Implements the connection over an engine chosen by makeEngine. open turns the string and
 * properties into OpenOptions, or takes up an engine that openAhead already opened on a helper
 * thread. Every statement, transaction and schema request then goes through call, which settles
 * streaming recordsets, applies a changed isolation level and copies a DbException's records into
 * errors(). Result cursors go to new Recordset objects that hold a shared pointer back to this
 * connection, which is why it is created shared. close and the destructor settle streaming results
 * before they close the engine.
 */
#include "data/client/Connection.h"

#include "base/AsciiText.h"
#include "base/StatementPoll.h"
#include "base/Steps.h"
#include "data/client/EngineFactory.h"
#include "data/client/Recordset.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace ocnp::data {

namespace {

// The source put on every DbException raised in this file.
const char* const kSource = "ADODB.Connection";

[[noreturn]] void raise(long number, const char* text) {
    throw DbException(number, text, kSource);
}

// The i-th restriction as text trimmed of spaces; a missing index, an empty or null Variant, or
// only spaces gives "", which openSchema treats as no restriction. Example: " TA_X " gives "TA_X".
std::string restrictionText(const std::vector<Variant>& restrictions, size_t i) {
    if (i >= restrictions.size()) return "";
    const Variant& v = restrictions[i];
    if (v.isEmpty() || v.isNull()) return "";
    std::string t = v.toString();
    size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string::npos ? "" : t.substr(b, e - b + 1);
}

} // namespace

// An open started ahead: the helper thread leaves here the engine it opened, or the failure of its open.
// Whoever lets go of it last (the connection, or the helper when the connection did not wait) frees it.
struct Connection::Ahead {
    // The whole string the helper opened with, user and password included; sameOpen compares it
    // exactly.
    std::string text;
    OpenOptions options;
    std::mutex m;
    std::condition_variable finished;
    // Written only under m, and set after engine and failure so that take never sees it before
    // they are stored.
    bool done = false;
    std::unique_ptr<EngineConnection> engine;
    // Set instead of engine when the helper's open threw; take rethrows it on the thread that
    // waits.
    std::exception_ptr failure;

    // firstQuery is not compared: only the text, both time-outs and the isolation level decide
    // whether the engine opened ahead is taken.
    bool sameOpen(const std::string& t, const OpenOptions& o) const {
        return t == text && o.connectTimeoutSeconds == options.connectTimeoutSeconds &&
               o.commandTimeoutSeconds == options.commandTimeoutSeconds &&
               o.isolationLevel == options.isolationLevel;
    }
    // The opened engine, once the helper is done; its failure is thrown here.
    std::unique_ptr<EngineConnection> take() {
        std::unique_lock<std::mutex> lock(m);
        // The predicate also covers a notify that came before the wait, so a helper that finished
        // early does not leave the caller blocked.
        finished.wait(lock, [&] { return done; });
        if (failure) std::rethrow_exception(failure);
        // Moves the engine out, so the same Ahead yields it once.
        return std::move(engine);
    }
};

std::shared_ptr<Connection> Connection::create() {
    // The constructor is private, which make_shared cannot reach; the object must be shared
    // because execute, openSchema and Recordset::open use shared_from_this.
    return std::shared_ptr<Connection>(new Connection());
}

Connection::~Connection() {
    if (engine_) {
        // A connection going away cannot report anything.
        containAll([&] {
            settleStreaming();
            engine_->close();
        });
    }
}

int Connection::state() const {
    // An engine that reports its link closed makes the connection closed even while engine_ still
    // holds it.
    return engine_ && engine_->isOpen() ? kStateOpen : kStateClosed;
}

void Connection::setConnectionString(const std::string& s) {
    if (state() == kStateOpen)
        raise(err::kObjectOpen, "No se permite realizar la operación si el objeto está abierto.");
    connectionString_ = s;
}

std::string Connection::defaultDatabase() const {
    if (state() != kStateOpen) return "";
    return engine_->defaultDatabase();
}

void Connection::setDefaultDatabase(const std::string& name) {
    if (state() != kStateOpen)
        raise(err::kObjectClosed, "No se permite realizar la operación si el objeto está cerrado.");
    call([&](EngineConnection& e) { e.setDefaultDatabase(name); });
}

void Connection::requireOpen() const {
    if (state() != kStateOpen)
        raise(err::kInvalidConnection,
              "No se puede usar la conexión para realizar esta operación. Está cerrada "
              "o no es válida en este contexto.");
}

void Connection::open(const std::string& connectionString, const std::string& user,
                      const std::string& password, long) {
    if (state() == kStateOpen)
        raise(err::kObjectOpen, "No se permite realizar la operación si el objeto está abierto.");
    // An empty argument keeps the string stored by setConnectionString or by an earlier open.
    if (!connectionString.empty()) connectionString_ = connectionString;
    errors_.clear();
    // A new session has no transaction of the caller's, whatever the last one had.
    inTransaction_ = false;
    std::string text = connectionString_;
    // The user and password given to Open take the place of those in the string.
    if (!user.empty() || !password.empty()) {
        std::string extra;
        if (!user.empty()) extra += "UId=" + user + ";";
        if (!password.empty()) extra += "Pwd=" + password + ";";
        // Example: user "u1" and password "p" over "Server=s;" give "UId=u1;Pwd=p;Server=s;".
        text = extra + text;
    }
    // Drops any engine left from a lost session, so a failed open leaves no engine behind.
    engine_.reset();
    // ahead_ is emptied at once, so an open started ahead is offered to this open only; if it is
    // not taken, the helper ends up its last owner and frees it.
    const std::shared_ptr<Ahead> ahead = std::move(ahead_);
    try {
        const OpenOptions options = openOptions(text);
        std::unique_ptr<EngineConnection> engine;
        // take blocks until the helper is done and rethrows its failure; a DbException from it is
        // reported below like any failed open.
        if (ahead && ahead->sameOpen(text, options)) engine = ahead->take();
        // A session made ahead and lost since (its first query found the link gone) is not taken up.
        if (!engine || !engine->isOpen()) {
            engine = makeEngine(options.conn);
            engine->open(options);
        }
        engine_ = std::move(engine);
        // The session was opened with this level in its options, so applyIsolationLevel has
        // nothing to send until the property changes.
        engineIsolation_ = isolationLevel;
    } catch (const DbException& e) {
        engine_.reset();
        errors_.assign(e.records());
        throw;
    }
}

OpenOptions Connection::openOptions(const std::string& text) const {
    OpenOptions options;
    options.conn = ConnectionString::parse(text);
    // The property is the login time-out, as the client library applies it over the string's own.
    options.connectTimeoutSeconds = connectionTimeout;
    options.commandTimeoutSeconds = commandTimeout;
    options.isolationLevel = isolationLevel;
    return options;
}

void Connection::openAhead(const std::string& connectionString, const std::string& firstQuery) {
    // Strings that are malformed or not SQL Server also return below without starting a thread; on
    // any early return ahead_ keeps what it held.
    if (state() == kStateOpen || connectionString.empty()) return;
    auto ahead = std::make_shared<Ahead>();
    ahead->text = connectionString;
    ahead->options = openOptions(connectionString);
    ahead->options.firstQuery = firstQuery;
    if (ahead->options.conn.malformed() || ahead->options.conn.kind() != ConnectionString::Kind::SqlServer)
        return;
    // The lambda holds its own shared pointer to Ahead, so the detached thread may outlive both
    // this call and the connection.
    std::thread([ahead] {
        const NoStatementPollHere unpolled;
        std::unique_ptr<EngineConnection> engine;
        std::exception_ptr failure;
        // The second callable runs when the open throws: it keeps the failure and drops a
        // half-opened engine.
        containAll(
            [&] {
                engine = makeEngine(ahead->options.conn);
                engine->open(ahead->options);
            },
            [&] {
                failure = std::current_exception();
                engine.reset();
            });
        // Results are published under the mutex before done is set and waiters are notified.
        const std::lock_guard<std::mutex> lock(ahead->m);
        ahead->engine = std::move(engine);
        ahead->failure = failure;
        ahead->done = true;
        ahead->finished.notify_all();
    }).detach();
    ahead_ = std::move(ahead);
}

void Connection::close() {
    // Abandons any open under way; the helper still finishes it and frees what it opened.
    ahead_.reset();
    inTransaction_ = false;
    if (state() != kStateOpen) {
        // Closing an already closed connection still drops an engine left from a lost link before
        // it raises 3704.
        engine_.reset();
        raise(err::kObjectClosed, "No se permite realizar la operación si el objeto está cerrado.");
    }
    // Streaming recordsets read the rest of their rows first, so they stay usable after the close.
    settleStreaming();
    engine_->close();
    engine_.reset();
}

RecordsetPtr Connection::execute(const std::string& sql, long& recordsAffected, long) {
    RecordsetPtr rs = Recordset::create();
    auto self = shared_from_this();
    call([&](EngineConnection& e) {
        auto cursor = e.execute(sql, recordsAffected, commandTimeout);
        // A statement that returns no rows gives no cursor, and rs stays closed; false makes the
        // rows stream from the engine.
        if (cursor) rs->attachResult(self, std::move(cursor), false);
    });
    return rs;
}

void Connection::applyIsolationLevel() {
    // call runs this before every engine operation; it goes to the server only when the property
    // differs from the session's level.
    if (isolationLevel == engineIsolation_) return;
    engine_->setIsolationLevel(isolationLevel);
    engineIsolation_ = isolationLevel;
}

long Connection::changeRows(const std::string& sql, const std::vector<Variant>& params) {
    return call([&](EngineConnection& e) { return e.changeRows(sql, params, commandTimeout); });
}

long Connection::executeWithParams(const std::string& sql, const std::vector<Variant>& params) {
    return call([&](EngineConnection& e) { return e.executeWithParams(sql, params, commandTimeout); });
}

Variant Connection::scalarWithParams(const std::string& sql, const std::vector<Variant>& params) {
    return call([&](EngineConnection& e) { return e.scalarWithParams(sql, params, commandTimeout); });
}

void Connection::beginTrans() {
    call([](EngineConnection& e) { e.beginTrans(); });
    // Set only once begin has succeeded; commit and rollback clear it before their call, so even a
    // failed one counts the transaction as ended.
    inTransaction_ = true;
}

void Connection::commitTrans() {
    inTransaction_ = false;
    call([](EngineConnection& e) { e.commitTrans(); });
}

void Connection::rollbackTrans() {
    inTransaction_ = false;
    call([](EngineConnection& e) { e.rollbackTrans(); });
}

std::optional<bool> Connection::transactionOpen() {
    // A closed connection answers false without touching errors().
    if (state() != kStateOpen) return false;
    // Asking is no statement of the caller's: the error list keeps what the last one left.
    const std::vector<ErrorRecord> kept(errors_.begin(), errors_.end());
    std::optional<bool> open;
    try {
        // The engine's nullopt, meaning it cannot tell, is passed on unchanged.
        open = call([](EngineConnection& e) { return e.transactionOpen(); });
    } catch (const DbException&) {
        open = false; // the session cannot even be asked: its transaction is gone with it
    }
    // Puts back the records of the caller's last statement, which call cleared.
    errors_.assign(kept);
    return open;
}

RecordsetPtr Connection::openSchema(int schema, const std::vector<Variant>& restrictions) {
    if (schema != kSchemaTables && schema != kSchemaColumns) {
        // On a closed connection the closed-connection error comes first, before the argument
        // error.
        requireOpen();
        raise(err::kInvalidArgument, "Llamada a procedimiento o argumento no válido.");
    }
    // Restrictions are applied here as well, by exact name, whatever the engine did with them.
    std::vector<std::pair<std::string, std::string>> filters;
    // The columns that the four restrictions compare, in order; tables and columns differ only in
    // the fourth.
    static const char* const tableCols[] = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
    static const char* const columnCols[] = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"};
    for (size_t i = 0; i < 4; ++i) {
        std::string r = restrictionText(restrictions, i);
        if (!r.empty()) filters.emplace_back(schema == kSchemaTables ? tableCols[i] : columnCols[i], r);
    }
    RecordsetPtr rs = Recordset::create();
    auto self = shared_from_this();
    call([&](EngineConnection& e) {
        // Tables are fetched unrestricted and columns with all four restrictions; the filters
        // below then apply them again in either case.
        std::unique_ptr<EngineCursor> cursor =
            schema == kSchemaTables
                ? e.schemaTables()
                : e.schemaColumns(restrictionText(restrictions, 0), restrictionText(restrictions, 1),
                                  restrictionText(restrictions, 2), restrictionText(restrictions, 3));
        // Buffered (true), because keepRowsWhere drops rows from the stored set.
        rs->attachResult(self, std::move(cursor), true);
    });
    if (!filters.empty())
        rs->keepRowsWhere([&](const std::vector<ColumnInfo>& cols, const std::vector<Variant>& row) {
            for (const auto& [column, wanted] : filters) {
                for (size_t i = 0; i < cols.size(); ++i) {
                    if (!equalNoCase(cols[i].name, column)) continue;
                    // An engine without catalogs or owners leaves them empty: that does not contradict.
                    const std::string have = row[i].toString();
                    if (!have.empty() && !equalNoCase(have, wanted)) return false;
                }
            }
            return true;
        });
    return rs;
}

void Connection::registerStreaming(const std::shared_ptr<Recordset>& rs) {
    // Expired entries are pruned at each registration, so the list does not grow with recordsets
    // already gone.
    std::erase_if(streaming_, [](const std::weak_ptr<Recordset>& w) { return w.expired(); });
    streaming_.push_back(rs);
}

void Connection::settleStreaming() {
    // The list is moved out and cleared first, so the vector it is read from is not the one a
    // settle could register into.
    auto pending = std::move(streaming_);
    streaming_.clear();
    for (auto& w : pending) {
        // Recordsets already destroyed are skipped; each live one reads its remaining rows into
        // memory.
        if (auto rs = w.lock()) rs->settle();
    }
}

} // namespace ocnp::data
