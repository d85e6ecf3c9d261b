#pragma once
// What SQL Server refuses and the embedded engine stores or compares anyway: text longer than its
// column (8152, or 2628 as SQL Server 2019 words it), a text that is no number meeting an int or bit
// column (245), a day/month text in a datetime column or a CONVERT that is no date in the session's date
// order (242, 241). The value checks run as TEMP triggers of the session's connection, made again when
// the database's tables change; the comparisons are read from the statement before it runs.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace ocnp::tds {

// A message as SQL Server words it.
struct ServerMessage {
    int32_t number = 0;
    uint8_t state = 1;
    uint8_t severity = 16;
    std::string text;
};

// Conversion errors end the whole batch on SQL Server, not only the statement; so does a name looked up
// only when its statement runs (deferred name resolution) and not found then.
bool abortsBatch(int32_t number);
// A name not found (207, 208): a compile error of its statement, which ends the batch but, unlike a
// run-time error, leaves the transaction alone under XACT_ABORT or inside a trigger.
bool isCompileError(int32_t number);

class SqlServerRules {
public:
    SqlServerRules() = default;
    SqlServerRules(const SqlServerRules&) = delete;
    SqlServerRules& operator=(const SqlServerRules&) = delete;

    // The session's connection, after every open or change of database: the checks' functions are
    // registered on it and its triggers made again before the next statement.
    void attach(sqlite3* db, const std::string& database);
    sqlite3* connection() const { return db_; }
    void setMonthFirst(bool monthFirst) { monthFirst_ = monthFirst; }
    void setTruncationAs2628(bool as2628) { truncationAs2628_ = as2628; }

    // Before a statement runs: the triggers follow the tables, and no error is pending.
    // `givenUp` ends the wait for another session's write (the client's ATTENTION).
    void prepare(const std::function<bool()>& givenUp = {});
    // 245 for an int or bit column compared with a text that is no number (`ID = 'abc'`,
    // `ID IN ('a')`); nothing when the statement compares no such pair.
    std::optional<ServerMessage> checkComparisons(const std::string& tsql);
    // A database of a case-sensitive collation (Latin1_General_CS_AS): a name of a table, view or column
    // the statement writes in another case than the object's own is refused as SQL Server refuses an
    // unknown name (208 for a table or view, 207 for a column); nothing when every name is written as
    // the object spells it, or when the database compares names ignoring case.
    void setCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive; }
    std::optional<ServerMessage> checkNameCase(const std::string& tsql);
    // The error a check raised while the statement ran (taken once).
    std::optional<ServerMessage> takeRaised();

private:
    enum class Kind { Text, Binary, Integer, Bit, Date, Decimal };
    struct ColumnRule {
        std::string name;
        Kind kind = Kind::Text;
        long length = 0;      // characters (text) or bytes (binary); 0 for none
        std::string typeName; // int, smallint, bit, datetime, ...
        int wholeDigits = 0;  // decimal, numeric, money: the digits before the point
        int scale = 0;
    };
    struct TableRules {
        std::string name;
        std::vector<ColumnRule> columns;
    };

    static void checkRow(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    static void toDateTime(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    static void tryToDateTime(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    void convertDate(sqlite3_context* ctx, sqlite3_value** argv, bool tryOnly);
    std::optional<ServerMessage> checkValue(const TableRules& t, const ColumnRule& c, sqlite3_value* v) const;
    // Makes the triggers for the tables as they are now; false when the file could not be read.
    bool install();
    long long schemaVersion(const char* schema) const;
    void raise(sqlite3_context* ctx, ServerMessage m);

    sqlite3* db_ = nullptr;
    std::string database_;
    bool monthFirst_ = true;
    bool truncationAs2628_ = false;
    bool caseSensitive_ = false;
    // The names of the tables and views (and of their columns) of every database of the connection, as
    // each object spells them: upper-case name -> spellings. Read again when a schema changes.
    std::map<std::string, std::set<std::string>> objectNames_, columnNames_;
    std::string namesVersion_;
    void readNames();
    long long mainVersion_ = -1, tempVersion_ = -1;
    std::vector<TableRules> tables_;
    std::map<std::string, size_t> byName_; // upper-case table name -> tables_ index
    std::optional<ServerMessage> raised_;
};

} // namespace ocnp::tds
