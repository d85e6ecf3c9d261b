#pragma once
// Translation of the system's SQL Server statements into SQLite's dialect, with a tokenizer
// (never blind text replacement), and the SQL Server functions the statements call, registered
// as SQLite functions.
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace ocnp::data::dialect {

// How day/month texts in statements are read. Lenient is the embedded engine's own reading (day first,
// a text that is no date stays text); the strict orders are a SQL Server session's DATEFORMAT, where a
// compared text of that shape that is no date in the session's order fails with error 242.
enum class DateOrder { Lenient, DayMonthYear, MonthDayYear };

struct TranslationContext {
    // Called for a four-part name [server].[db].[owner].[table] or a three-part db.owner.table:
    // must make database `db` reachable (attach it) and return the schema name to use in SQLite.
    // Empty means: use the table name alone.
    std::function<std::string(const std::string& db)> attachDatabase;
    // The current database name (a three-part name naming it needs no attach).
    std::string currentDatabase;
    DateOrder dateOrder = DateOrder::Lenient;
};

struct Translation {
    // One SQLite statement per entry, in order (a T-SQL batch becomes several).
    std::vector<std::string> statements;
};

// Throws DbException (err::kCommandError, native 102, SQL state 42000) with a clear description for
// text it cannot read (an unclosed apostrophe or bracket, ...).
Translation translate(const std::string& tsql, const TranslationContext& ctx);

// Registers GETDATE, YEAR, MONTH, DAY, LEN, ISNULL, CHARINDEX, ... on a connection.
void registerFunctions(sqlite3* db);

} // namespace ocnp::data::dialect
