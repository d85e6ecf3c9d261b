#pragma once
// The small interface every database engine implements. The client object model (Connection,
// Recordset) sits on top of it; nothing above data/ sees an engine.
//
// Failures: every operation that fails throws DbException whose records() are the provider's
// diagnostic records, mapped onto SQL Server numbering (see data/common/Error.h): native 2627
// duplicate key, 547 constraint, 8152 truncation, 208 missing object, 207 missing column,
// 102 syntax, 4060 unknown database, 11 lost connection; SQL state class 08 for connection failures.
// The exception's number() is the error the caller's handler sees (err::kUnspecified for a failed
// open or a lost connection, err::kCommandError for a rejected statement, ...).
#include "base/Variant.h"
#include "data/common/ConnectionString.h"
#include "data/common/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ocnp::data {

// ADO data type codes.
namespace adtype {
constexpr int kEmpty = 0, kSmallInt = 2, kInteger = 3, kSingle = 4, kDouble = 5, kCurrency = 6, kDate = 7,
              kBSTR = 8, kBoolean = 11, kVariant = 12, kDecimal = 14, kTinyInt = 16, kBigInt = 20,
              kBinary = 128, kChar = 129, kWChar = 130, kNumeric = 131, kDBTimeStamp = 135, kVarChar = 200,
              kLongVarChar = 201, kVarWChar = 202, kLongVarWChar = 203, kVarBinary = 204,
              kLongVarBinary = 205;
}

struct ColumnInfo {
    std::string name;
    int adoType = adtype::kVarWChar;
    long definedSize = 0;     // characters for text, bytes otherwise
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    std::string baseTable;    // empty when the column is an expression
    std::string baseColumn;
    bool autoIncrement = false;
    bool keyColumn = false; // part of the base table's primary key (false when unknown)
};

// A forward-only stream over one result's rows.
class EngineCursor {
public:
    virtual ~EngineCursor() = default;
    virtual const std::vector<ColumnInfo>& columns() const = 0;
    // Moves to the next row; false when there is none (the cursor is then exhausted).
    virtual bool fetch() = 0;
    // A value of the current row. Text in UTF-8; dates as DateTime; money as Currency;
    // integers as whole numbers; decimals as Currency when they have at most four decimals,
    // Double otherwise; binary as text of bytes; SQL NULL as Variant::null().
    virtual Variant value(size_t column) const = 0;
};

// Rows already in memory (schema rowsets, results read ahead of a batch's later statements).
class MemoryCursor : public EngineCursor {
public:
    MemoryCursor(std::vector<ColumnInfo> cols, std::vector<std::vector<Variant>> rows)
        : cols_(std::move(cols)), rows_(std::move(rows)) {}
    const std::vector<ColumnInfo>& columns() const override { return cols_; }
    bool fetch() override {
        if (next_ >= rows_.size()) {
            current_ = rows_.size();
            return false;
        }
        current_ = next_++;
        return true;
    }
    Variant value(size_t column) const override {
        if (current_ >= rows_.size() || column >= cols_.size()) return Variant::null();
        return rows_[current_][column];
    }

private:
    std::vector<ColumnInfo> cols_;
    std::vector<std::vector<Variant>> rows_;
    size_t next_ = 0;
    size_t current_ = static_cast<size_t>(-1);
};

// The isolation levels the client model asks of engines (ADO's values).
inline constexpr int kIsolationReadUncommittedLevel = 256;
inline constexpr int kIsolationReadCommittedLevel = 4096;

struct OpenOptions {
    ConnectionString conn;
    int connectTimeoutSeconds = 15;
    int commandTimeoutSeconds = 30;
    int isolationLevel = kIsolationReadCommittedLevel; // the session's, from its first statement on
    // A query the open runs right after the login, so that its wait for the server goes with the login's;
    // its rows answer the session's first statement when that is this same text (anything else run on the
    // session first discards them). Empty: none. Engines with nothing to wait for ignore it, and a
    // failure of it is no failure of the open: the statement then runs when it is asked for.
    std::string firstQuery;
};

class EngineConnection {
public:
    virtual ~EngineConnection() = default;
    virtual void open(const OpenOptions& options) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Runs a statement or a batch in the SQL Server dialect. Returns a cursor over the first result
    // that has columns (nullptr when none has) and sets rowsAffected to the rows the statements
    // changed (-1 when unknown). The cursor stays valid until the next call on this connection.
    virtual std::unique_ptr<EngineCursor> execute(const std::string& sql, long& rowsAffected,
                                                  int commandTimeoutSeconds) = 0;
    // Runs one statement with "?" placeholders bound to the values (used for generated row changes).
    virtual long executeWithParams(const std::string& sql, const std::vector<Variant>& params,
                                   int commandTimeoutSeconds) = 0;
    // The first value of the first row of a query with "?" placeholders (null when it has no row).
    virtual Variant scalarWithParams(const std::string& sql, const std::vector<Variant>& params,
                                     int commandTimeoutSeconds) = 0;
    // The identity value the last INSERT on this connection generated (null when none). Engines that
    // know it directly override this; the default asks the server as SQL Server code does.
    virtual Variant lastIdentity(int commandTimeoutSeconds) {
        long n = 0;
        auto c = execute("SELECT @@IDENTITY", n, commandTimeoutSeconds);
        if (c && c->fetch()) return c->value(0);
        return Variant::null();
    }
    // Runs one INSERT with "?" placeholders and returns the identity that INSERT generated (null when none),
    // never one its table's triggers generated elsewhere. Engines whose lastIdentity is the session's last
    // in any scope read it in the INSERT's own batch instead.
    virtual Variant insertWithIdentity(const std::string& sql, const std::vector<Variant>& params,
                                       int commandTimeoutSeconds) {
        executeWithParams(sql, params, commandTimeoutSeconds);
        return lastIdentity(commandTimeoutSeconds);
    }
    // Runs one UPDATE or DELETE with "?" placeholders and returns the rows that statement itself changed:
    // never a count its table's triggers left, nor the driver's "unknown" when the session does not send
    // counts (SQL Server's NOCOUNT, set by a server's user options). Engines whose driver count can be
    // either read the statement's own count in its batch instead.
    virtual long changeRows(const std::string& sql, const std::vector<Variant>& params, int commandTimeoutSeconds) {
        return executeWithParams(sql, params, commandTimeoutSeconds);
    }
    // The session's isolation level from now on (ADO's values); engines without levels ignore it.
    virtual void setIsolationLevel(int level) { (void)level; }
    // A query to send in the same request as the session's next statement, where that statement is a
    // query too, so that the two wait for the server once: its answer (rows or failure) is held for the
    // statement after, and answers it when that is this same text. Anything else run in between, or a
    // next statement that is no query, discards it, and the query then runs when it is asked for.
    // Engines with nothing to wait for ignore it.
    virtual void readWithNext(const std::string& sql) { (void)sql; }
    virtual void beginTrans() = 0;
    virtual void commitTrans() = 0;
    virtual void rollbackTrans() = 0;
    // A query that, run in the batch of an INSERT right after it, reads the identity that INSERT generated
    // (never one a trigger generated in another table); empty when the engine has none.
    virtual std::string insertedIdentityQuery() const { return "SELECT SCOPE_IDENTITY() AS Id"; }
    // Whether the database holds a transaction open on this session; nullopt when the engine cannot tell.
    virtual std::optional<bool> transactionOpen() { return std::nullopt; }
    // Tables and views: columns TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE ("TABLE" / "VIEW").
    virtual std::unique_ptr<EngineCursor> schemaTables() = 0;
    // Columns: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, DATA_TYPE, IS_NULLABLE.
    // Empty restrictions match everything; the others match the name exactly (ignoring case).
    virtual std::unique_ptr<EngineCursor> schemaColumns(const std::string& catalog, const std::string& schema,
                                                        const std::string& table, const std::string& column) = 0;
    // The primary key of a table, or else the columns of its first unique index; empty when it has
    // neither or the engine cannot tell. `table` is the name as a statement writes it ("[dbo].[T]").
    virtual std::vector<std::string> keyColumns(const std::string& table) {
        (void)table;
        return {};
    }
    virtual std::string defaultDatabase() const = 0;
    virtual void setDefaultDatabase(const std::string& name) = 0;
    // A short name for error sources and test contexts ("embedded", "odbc:SQLite3", ...).
    virtual std::string engineName() const = 0;
};

// A statement the operator abandoned through the statement poll (base/StatementPoll.h): every engine
// reports it alike, with this SQL state and text.
inline constexpr const char* kSqlStateCancelled = "HY008";
[[noreturn]] inline void failCancelled(const std::string& source) {
    const std::string text = "El operador canceló la instrucción.";
    throw DbException(err::kCommandError, text, source,
                      {ErrorRecord{err::kCommandError, text, source, kSqlStateCancelled, 0}});
}

} // namespace ocnp::data
