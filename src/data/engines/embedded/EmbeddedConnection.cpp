/*
 * Runs SQL Server-dialect statements against SQLite database files kept in one data folder, behind
 * the engine interface. Each call translates its text into SQLite statements, prepares them
 * through a small cache keyed by text, steps them, and returns the first result with columns as a
 * StatementCursor. That cursor's column metadata comes from SQL Server types worked out from the
 * statement, else from declared types, else from the first row's storage. Impl holds the shared
 * state: the handle, a generation counter, attached databases, the statement cache and a cache of
 * table column types. Every SQLite failure passes through failSqlite, which maps it onto SQL
 * Server numbering and turns an operator's cancel, recorded in a thread-local flag by the busy and
 * progress handlers, into the cancelled error.
 */
#include "data/engines/embedded/EmbeddedConnection.h"

#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/FilePath.h"
#include "base/ProgramFiles.h"
#include "base/StatementPoll.h"
#include "base/Steps.h"
#include "data/common/EngineText.h"
#include "data/dialect/ResultTypes.h"
#include "data/dialect/TsqlToSqlite.h"
#include "outside/Utility.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace ocnp::data {

namespace {

// The source written into every error record this file raises.
const char* const kSource = "ocnp.embedded";

// Throws with a single record whose text is shown to the operator as it stands; callers pass the
// program's own wording or, for a trigger's RAISE, the database's message.
[[noreturn]] void fail(long number, long native, const char* state, const std::string& text) {
    ErrorRecord r{number, text, kSource, state, native};
    throw DbException(number, text, kSource, {r});
}

// A failure in SQLite's own words (SQL Server numbering): the operator reads the program's Spanish text
// for it, SQLite's words go to the error log.
[[noreturn]] void failEngine(long number, long native, const char* state, const std::string& engineText) {
    // The record starts with SQLite's words both as its text and as its engine text, and
    // putInOperatorWords then rewords it for the embedded engine before it is thrown.
    ErrorRecord r{number, engineText, kSource, state, native, engineText};
    std::vector<ErrorRecord> records{std::move(r)};
    putInOperatorWords(EngineKind::Embedded, records);
    throw engineFailure(number, kSource, std::move(records));
}

// A failure the program words itself, with SQLite's own words for the error log.
[[noreturn]] void failTold(long number, long native, const char* state, const std::string& text,
                           const std::string& engineText) {
    // Unlike failEngine, the operator text here is already the program's own, so no rewording step
    // runs; SQLite's message travels only as engine text.
    throw engineFailure(number, kSource, {ErrorRecord{number, text, kSource, state, native, engineText}});
}

// Raised by requireOpen whenever there is no handle: before open, after close, and after an open
// that failed.
[[noreturn]] void failNotOpen() {
    throw DbException(err::kInvalidConnection,
                      "No se puede usar la conexión para realizar esta operación. Está cerrada o no es "
                      "válida en este contexto.",
                      kSource);
}

// Why a database file did not open, in the operator's words (the engine's own go to the error log).
std::string openProblem(int primary) {
    // Takes only the primary result code, the low byte of the extended one, so every extended
    // variant of BUSY, CORRUPT and the others lands on the same sentence; any code not listed gets
    // the generic one. Only openMain uses it.
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "otro programa la tiene bloqueada.";
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return "el archivo no es una base de datos o está dañado.";
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
        return "no se puede leer ni escribir el archivo.";
    case SQLITE_NOMEM:
        return "no queda memoria.";
    default:
        return "no se puede leer el archivo.";
    }
}

// Set when the operator abandoned the statement under way (through the statement poll).
thread_local bool tCancelled = false;

const char* const kLostFile = "Se perdió el acceso al archivo de la base de datos.";

// Maps SQLite's result onto SQL Server numbering so that the layers above treat both engines alike.
[[noreturn]] void failSqlite(sqlite3* db, int rc) {
    // std::exchange reads and clears the flag in one step, so a cancel set by onBusy or onProgress
    // is reported once as HY008 whatever rc says, and a later, unrelated failure on this thread is
    // not mistaken for a cancellation.
    if (std::exchange(tCancelled, false)) failCancelled(kSource);
    // With no handle, rc itself serves as the extended code. The mask keeps the primary code, so
    // SQLITE_CONSTRAINT_UNIQUE, which is 19 | (8 << 8) = 2067, gives 2067 & 0xff = 19,
    // SQLITE_CONSTRAINT.
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    const int primary = ext & 0xff;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    auto has = [&](const char* s) { return msg.find(s) != std::string::npos; };
    // File-level failures are tested before the switch and become a lost connection with
    // err::kUnspecified, with SQLite's message kept as the record's engine text.
    if (sqliteLinkLost(ext)) {
        ErrorRecord lost = lostConnectionRecord(kLostFile, kSource);
        lost.engineText = msg;
        throw engineFailure(err::kUnspecified, kSource, {std::move(lost)});
    }
    // Every case below throws, because fail and failEngine never return, so the cases that lack a
    // break do not fall through into one another.
    switch (primary) {
    case SQLITE_CONSTRAINT:
        // A trigger's RAISE carries the database's own message for the operator: shown as it is.
        if (ext == SQLITE_CONSTRAINT_TRIGGER) fail(err::kCommandError, err::kNativeConstraint, "23000", msg);
        // Primary-key, UNIQUE and rowid collisions all become the duplicate-key native error,
        // which callers test for.
        if (ext == SQLITE_CONSTRAINT_PRIMARYKEY || ext == SQLITE_CONSTRAINT_UNIQUE ||
            ext == SQLITE_CONSTRAINT_ROWID)
            failEngine(err::kCommandError, err::kNativeDuplicateKey, "23000", msg);
        if (ext == SQLITE_CONSTRAINT_NOTNULL)
            failEngine(err::kCommandError, err::kNativeNullNotAllowed, "23000", msg);
        // Any other extended constraint code, such as a failed CHECK or foreign key, becomes the
        // generic constraint error.
        failEngine(err::kCommandError, err::kNativeConstraint, "23000", msg);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Reached when onBusy stopped waiting for another program's lock and no cancel was
        // flagged; reported with the timeout state HYT00.
        failEngine(err::kCommandError, -2, "HYT00", msg);
    case SQLITE_READONLY:
        failEngine(err::kCommandError, 3906, "42000", msg);
    case SQLITE_FULL:
        failEngine(err::kCommandError, 1105, "42000", msg);
    case SQLITE_CORRUPT:
        failEngine(err::kCommandError, 824, "HY000", msg);
    case SQLITE_NOTADB:
        failEngine(err::kCommandError, 5172, "HY000", msg);
    case SQLITE_TOOBIG:
        failEngine(err::kCommandError, err::kNativeTruncation, "22001", msg);
    case SQLITE_INTERRUPT:
        // An interrupt only gets here when the cancel flag was not set, since a flagged one was
        // already turned into failCancelled above.
        failEngine(err::kCommandError, 0, "HY008", msg);
    default:
        break;
    }
    // SQLite reports these failures under its generic code, so they are told apart by the English
    // text of its message; for example "no such table: T" becomes native err::kNativeInvalidObject
    // with state 42S02.
    if (has("no such table") || has("no such view"))
        failEngine(err::kCommandError, err::kNativeInvalidObject, "42S02", msg);
    if (has("no such column") || has("has no column named"))
        failEngine(err::kCommandError, err::kNativeInvalidColumn, "42S22", msg);
    if (has("syntax error") || has("incomplete input") || has("unrecognized token"))
        failEngine(err::kCommandError, err::kNativeSyntax, "42000", msg);
    if (has("no such function")) failEngine(err::kCommandError, 195, "42000", msg);
    if (has("already exists")) failEngine(err::kCommandError, 2714, "42S01", msg);
    if (has("no transaction is active")) failEngine(err::kCommandError, 3902, "25000", msg);
    if (has("Arithmetic overflow")) failEngine(err::kCommandError, err::kNativeArithmeticOverflow, "22003", msg);
    // Anything unmatched keeps SQLite's primary code as its native number, with state HY000.
    failEngine(err::kCommandError, primary, "HY000", msg);
}

// How a column's values are read, from its declared type.
enum class ValueKind : unsigned char { Integer, Boolean, Double, Money, Date, Decimal, Text, Blob, ByValue };

// kind decides how readValue converts each value of the column; the other fields fill its
// ColumnInfo. The defaults (ByValue, kVarWChar) leave the column to be typed by its values in
// describe.
struct TypeInfo {
    ValueKind kind = ValueKind::ByValue;
    int adoType = adtype::kVarWChar;
    long definedSize = 0;
    int precision = 0;
    int scale = 0;
};

// 2147483647, the largest 32-bit signed value, is the defined size reported for text and binary
// columns that have no length.
constexpr long kLongSize = 2147483647;

// How the engine reads and describes a column of this SQL Server type. The one place where a type,
// declared by a table or worked out for an expression, becomes the column's metadata.
TypeInfo typeInfoOf(const dialect::SqlType& type) {
    using dialect::SqlBase;
    // set fills only kind, adoType and definedSize, so the precision and scale assigned for money
    // and decimal are kept whatever order the two steps run in.
    TypeInfo t;
    auto set = [&](ValueKind k, int ado, long size) {
        t.kind = k;
        t.adoType = ado;
        t.definedSize = size;
    };
    // A positive length keeps it, for example nvarchar(50) gives kVarWChar with size 50 and
    // varchar(20) gives kVarChar with size 20; no length gives long wide text of kLongSize,
    // whether national or not.
    auto text = [&](bool national) {
        if (type.length > 0)
            set(ValueKind::Text, national ? adtype::kVarWChar : adtype::kVarChar, type.length);
        else
            set(ValueKind::Text, adtype::kLongVarWChar, kLongSize);
    };
    switch (type.base) {
    case SqlBase::Bit:
        set(ValueKind::Boolean, adtype::kBoolean, 2); // as a server's bit column reads
        break;
    // All three sizes are described as kInteger with size 4, so a tinyint or smallint column reads
    // as a 4-byte integer.
    case SqlBase::TinyInt:
    case SqlBase::SmallInt:
    case SqlBase::Int:
        set(ValueKind::Integer, adtype::kInteger, 4);
        break;
    case SqlBase::BigInt:
        set(ValueKind::Integer, adtype::kBigInt, 8);
        break;
    case SqlBase::Real:
    case SqlBase::Float:
        set(ValueKind::Double, adtype::kDouble, 8);
        break;
    case SqlBase::SmallMoney:
    case SqlBase::Money:
        set(ValueKind::Money, adtype::kCurrency, 8);
        // Money always reports precision 19 and scale 4.
        t.precision = 19;
        t.scale = 4;
        break;
    case SqlBase::Date:
    case SqlBase::SmallDateTime:
    case SqlBase::DateTime:
        set(ValueKind::Date, adtype::kDate, 8);
        break;
    // The scale picks the reading: decimal(10,2) has scale 2 <= 4 and is read as Currency, while
    // decimal(18,6) has scale 6 and is read as Double, as EngineCursor::value promises. Both
    // describe themselves as kNumeric with size 19.
    case SqlBase::Decimal:
        t.precision = type.precision;
        t.scale = type.scale;
        set(t.scale <= 4 ? ValueKind::Money : ValueKind::Decimal, adtype::kNumeric, 19);
        break;
    case SqlBase::Char:
    case SqlBase::VarChar:
        text(false);
        break;
    case SqlBase::NChar:
    case SqlBase::NVarChar:
        text(true);
        break;
    case SqlBase::Text:
    case SqlBase::NText:
        set(ValueKind::Text, adtype::kLongVarWChar, kLongSize);
        break;
    case SqlBase::Binary:
    case SqlBase::VarBinary:
    case SqlBase::Image:
        set(ValueKind::Blob, adtype::kLongVarBinary, kLongSize);
        break;
    // Left ByValue: describe then types the column by its first row's storage class, and readValue
    // reads each value by its own storage.
    case SqlBase::Unknown:
        break; // typed by its values
    }
    return t;
}

TypeInfo typeFromDeclared(const char* declared) {
    // SQLite gives no declared type for an expression column, and such a column falls through to
    // the by-value typing.
    if (!declared || !*declared) return {};
    return typeInfoOf(dialect::sqlTypeFromDeclared(declared));
}

// The stored ISO text of a date; the common fixed layouts are read without sscanf.
Variant dateValue(const unsigned char* p, int n) {
    // digits parses count decimal digits starting at at and fails on the first non-digit, so a
    // letter anywhere in a field rejects the fast path.
    auto digits = [&](int at, int count, int& out) {
        out = 0;
        for (int i = at; i < at + count; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            out = out * 10 + (p[i] - '0');
        }
        return true;
    };
    CivilTime c;
    // Only the lengths 10 (YYYY-MM-DD), 19 (with hh:mm:ss after a space or T) and 23 (with .fff)
    // take the fast path; the length is tested first, so p[19] is read only when n is 23 and every
    // index stays inside the text.
    if ((n == 10 || n == 19 || (n == 23 && p[19] == '.')) && p[4] == '-' && p[7] == '-' &&
        digits(0, 4, c.year) && digits(5, 2, c.month) && digits(8, 2, c.day)) {
        c.hour = c.minute = c.second = 0;
        bool ok = true;
        int ms = 0;
        // A 19-character text has no fraction, so ms stays 0; a 23-character text adds the three
        // digits after the dot as milliseconds.
        if (n >= 19)
            ok = (p[10] == ' ' || p[10] == 'T') && p[13] == ':' && p[16] == ':' && digits(11, 2, c.hour) &&
                 digits(14, 2, c.minute) && digits(17, 2, c.second) && (n == 19 || digits(20, 3, ms));
        if (ok) {
            // When fromCivil yields nothing for the fields read, the text is not rejected but goes
            // on to parseIso below.
            if (auto d = DateTime::fromCivil(c)) return d->withMillisecond(ms);
        }
    }
    // A text that neither layout reads as a date is returned as text, so an odd value in a date
    // column reaches the caller unchanged instead of failing the fetch.
    std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    if (auto d = DateTime::parseIso(text)) return *d;
    return text;
}

// Callers reach this only for a value whose storage is not NULL; the byte count is asked for after
// the text, so it counts the UTF-8 bytes of that text.
Variant textValue(sqlite3_stmt* s, int i) {
    const unsigned char* p = sqlite3_column_text(s, i);
    int n = sqlite3_column_bytes(s, i);
    return Variant(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
}

// Converts by SQLite's storage class alone: integer to long long, float to double, blob to a
// string holding its bytes, and anything else to text.
Variant byStorage(sqlite3_stmt* s, int i, int storage) {
    switch (storage) {
    case SQLITE_INTEGER:
        return Variant(static_cast<long long>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(s, i));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(s, i);
        int n = sqlite3_column_bytes(s, i);
        return Variant(std::string(static_cast<const char*>(p), static_cast<size_t>(n)));
    }
    default:
        return textValue(s, i);
    }
}

Variant readValue(sqlite3_stmt* s, int i, ValueKind kind) {
    // For a text column a number stored in it comes back as its text, since sqlite3_column_text
    // converts it; for example an integer 7 reads as "7".
    if (kind == ValueKind::Text) {
        // One call fewer for the commonest columns: a null text pointer is a NULL value.
        const unsigned char* p = sqlite3_column_text(s, i);
        if (!p) return Variant::null();
        return Variant(
            std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s, i))));
    }
    // Every other kind tests the storage class first, so a NULL in any column reads as
    // Variant::null().
    const int storage = sqlite3_column_type(s, i);
    if (storage == SQLITE_NULL) return Variant::null();
    switch (kind) {
    case ValueKind::Text:
        return textValue(s, i);
    case ValueKind::Integer:
    case ValueKind::Double:
    case ValueKind::ByValue:
        return byStorage(s, i, storage);
    // Any non-zero number is true, for example 2 or 0.5, and 0 is false; text or blob stored in a
    // bit column passes through as stored.
    case ValueKind::Boolean:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Variant(sqlite3_column_double(s, i) != 0);
        return byStorage(s, i, storage);
    // An integer becomes a whole amount and a float is converted from double; stored text such as
    // "12.5" is parsed, and text that does not parse falls back to the text itself.
    case ValueKind::Money:
        if (storage == SQLITE_INTEGER) return Currency::fromInt(sqlite3_column_int64(s, i));
        if (storage == SQLITE_FLOAT) return Currency::fromDouble(sqlite3_column_double(s, i));
        if (storage == SQLITE_TEXT) {
            const unsigned char* p = sqlite3_column_text(s, i);
            if (auto c = Currency::parse(reinterpret_cast<const char*>(p))) return *c;
        }
        return byStorage(s, i, storage);
    case ValueKind::Decimal:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return Variant(sqlite3_column_double(s, i));
        return byStorage(s, i, storage);
    // Only text storage is parsed as a date; a number stored in a date column comes back as that
    // number.
    case ValueKind::Date:
        if (storage == SQLITE_TEXT) return dateValue(sqlite3_column_text(s, i), sqlite3_column_bytes(s, i));
        return byStorage(s, i, storage);
    case ValueKind::Blob:
        // A binary column always reads as bytes, even when the value was stored as text.
        return byStorage(s, i, SQLITE_BLOB);
    }
    return byStorage(s, i, storage);
}

// The first keyword of a statement's text, upper-cased (comments and blanks skipped).
std::string leadingKeyword(const char* p) {
    while (p && *p) {
        if (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* e = std::strstr(p + 2, "*/");
            p = e ? e + 2 : p + std::strlen(p);
        } else
            break;
    }
    std::string w;
    while (p && std::isalpha(static_cast<unsigned char>(*p)))
        w += upperAscii(*p++);
    return w;
}

// sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so it is read only for
// statements that write rows and return no columns. CREATE TABLE writes but its keyword is not
// listed, so it reports -1; an INSERT with RETURNING has columns and reports -1 too.
bool changesRows(sqlite3_stmt* s) {
    if (sqlite3_stmt_readonly(s) || sqlite3_column_count(s) > 0) return false;
    const std::string k = leadingKeyword(sqlite3_sql(s));
    return k == "INSERT" || k == "UPDATE" || k == "DELETE" || k == "REPLACE" || k == "WITH";
}

// Describes a text column of a schema rowset; 128 characters unless a size is given.
ColumnInfo textColumn(const char* name, long size = 128) {
    ColumnInfo c;
    c.name = name;
    c.adoType = adtype::kVarWChar;
    c.definedSize = size;
    return c;
}

// Describes a 4-byte integer column of a schema rowset.
ColumnInfo intColumn(const char* name) {
    ColumnInfo c;
    c.name = name;
    c.adoType = adtype::kInteger;
    c.definedSize = 4;
    return c;
}

// Percent-encodes a path for a "file:" URI.
std::string uriPath(const std::string& path) {
    // Escapes only %, ?, # and control bytes, which would otherwise end or change the path part of
    // a file: URI; for example "a#b" becomes "a%23b". Every other byte, including spaces and
    // non-ASCII, passes as is.
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Doubles every embedded double quote, so a"b becomes "a""b", which SQLite reads back as the name
// a"b.
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

// ---------------------------------------------------------------------------------------------------

struct EmbeddedConnection::Impl {
    // Null while closed; requireOpen checks this before every operation that needs the database.
    sqlite3* db = nullptr;
    // give compares a statement's generation with this one: a statement taken under generation 3
    // and handed back after a close, which makes it 4, is finalized instead of cached.
    unsigned generation = 0; // changes whenever the SQLite connection is replaced or closed
    // Set from dataFolder on every open; databaseFile looks up main and attached databases here.
    std::string folder;
    // The file stem, so it has the file's case rather than the case the caller asked for.
    std::string mainName; // the database's name as its file is named
    // Passed to every translation; setDateOrder changes it for the next statement.
    dialect::DateOrder dateOrder = dialect::DateOrder::Lenient;
    std::string mainFile;
    // Lower-case keys, so "Sales" and "SALES" attach one file once; closeDb empties it, since the
    // handle it belongs to is gone.
    std::map<std::string, std::string> attached; // lower-case name -> schema name
    // Milliseconds onBusy waits for a lock; -1 until setTimeout runs and again after closeDb.
    int busyMs = -1;

    // Prepared statements by text, most recently used last.
    struct Cached {
        // The text is the key take looks up; the statement is owned by the cache until take
        // removes it.
        std::string sql;
        sqlite3_stmt* stmt;
    };
    // A statement that has been taken is out of the cache while in use, so two cursors never share
    // one prepared statement; the same text asked for meanwhile is prepared afresh. kCacheSize
    // bounds how many are kept.
    std::vector<Cached> cache;
    static constexpr size_t kCacheSize = 32;

    // Also runs when the last cursor holding this Impl goes away after the connection object
    // itself is gone.
    ~Impl() { closeDb(); }

    // The cached statements are finalized before the handle is closed; the generation bump makes
    // statements still held by cursors get finalized on their return rather than cached against a
    // handle that no longer exists.
    void closeDb() {
        tableTypes.clear();
        for (auto& c : cache)
            sqlite3_finalize(c.stmt);
        cache.clear();
        attached.clear();
        if (db) sqlite3_close_v2(db); // statements still held by cursors keep it alive until finalized
        db = nullptr;
        ++generation;
        busyMs = -1;
    }

    // Searches from the newest entry and removes the hit, so a text used repeatedly is prepared
    // once. A failed prepare finalizes the statement, a no-op when it is null, before the mapped
    // failure is thrown.
    sqlite3_stmt* take(const std::string& sql) {
        for (size_t i = cache.size(); i-- > 0;) {
            if (cache[i].sql == sql) {
                sqlite3_stmt* s = cache[i].stmt;
                cache.erase(cache.begin() + static_cast<long>(i));
                return s;
            }
        }
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(s);
            failSqlite(db, rc);
        }
        return s; // null for a text without a statement
    }

    // gen is the generation recorded when the statement was taken. Reset and cleared bindings
    // leave the statement ready for the next take with no leftover parameter values.
    void give(sqlite3_stmt* s, unsigned gen) {
        if (!s) return;
        if (gen != generation || !db) {
            sqlite3_finalize(s);
            return;
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        // sqlite3_sql returns the text the statement was prepared from, the same key take searches
        // for.
        cache.push_back({sqlite3_sql(s), s});
        // At 33 entries the oldest, at the front, is finalized, keeping at most 32.
        if (cache.size() > kCacheSize) {
            sqlite3_finalize(cache.front().stmt);
            cache.erase(cache.begin());
        }
    }

    void requireOpen() const {
        if (!db) failNotOpen();
    }

    // A timeout of 0 or less waits without end (INT_MAX ms); larger ones convert to milliseconds,
    // clamped so that the multiplication cannot overflow. For example 30 gives 30000, and any
    // value above INT_MAX / 1000 gives INT_MAX.
    void setTimeout(int seconds) {
        busyMs = seconds <= 0 ? INT_MAX : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
    }

    // A wait for another program's lock: short sleeps up to the command timeout, polling between them
    // so that the windows keep painting and the operator can abandon the wait.
    std::chrono::steady_clock::time_point busySince;
    // SQLite passes count 0 on the first call of each wait, which starts the clock. Returning 0
    // gives up, so SQLite reports BUSY; a busyMs of 0 or -1 gives up at once. Sleeps are 2 ms for
    // the first four calls, then 10 ms, never beyond the time left.
    static int onBusy(void* self, int count) {
        auto* d = static_cast<Impl*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0) d->busySince = now;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - d->busySince).count();
        if (waited >= d->busyMs) return 0;
        // The flag makes failSqlite report the operator's cancel rather than a lock timeout.
        if (pollStatement(StatementWait::Lock)) {
            tCancelled = true;
            return 0;
        }
        const long long left = d->busyMs - waited;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, count < 4 ? 2 : 10)));
        return 1;
    }
    // A statement that computes long: the same poll every few thousand steps.
    static int onProgress(void*) {
        // installHandlers registers this to run every 20000 virtual machine steps of a statement.
        if (!pollStatement()) return 0;
        tCancelled = true;
        return 1; // SQLite ends the statement (SQLITE_INTERRUPT)
    }
    void installHandlers() {
        // This replaces the busy timeout openMain set, so from here on onBusy with busyMs governs
        // lock waits. this stays valid because Impl lives in a shared_ptr at a fixed address.
        sqlite3_busy_handler(db, &Impl::onBusy, this);
        sqlite3_progress_handler(db, 20000, &Impl::onProgress, this);
    }

    // Used for BEGIN, COMMIT and ROLLBACK. The message sqlite3_exec allocates is freed unread
    // because failSqlite reads the handle's own message.
    void exec(const char* sql) {
        char* errmsg = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &errmsg);
        sqlite3_free(errmsg);
        if (rc != SQLITE_OK) failSqlite(db, rc);
    }

    // number differs by caller: err::kAuthFailed when open fails, err::kCommandError for an
    // attach, err::kUnspecified when the default database changes.
    [[noreturn]] void failMissingDatabase(const std::string& name, long number) const {
        fail(number, err::kNativeCannotOpenDatabase, "42000",
             "No se puede abrir la base de datos \"" + name +
                 "\" solicitada por el inicio de sesión: no existe el archivo \"" + name +
                 ".db\" en la carpeta \"" + folder + "\".");
    }

    // Opens the file of database `name` as the main database (nothing is ever created). Another
    // program's lock on the file is waited for up to `waitMs`, as a login waits for its server.
    void openMain(const std::string& name, long failNumber, int waitMs) {
        // databaseFile gives an empty path both for a name that is not a plain file name and for
        // one with no file. No create flag is passed, so a missing file is never created.
        std::string file = databaseFile(folder, name);
        if (file.empty()) failMissingDatabase(name, failNumber);
        sqlite3* handle = nullptr;
        int rc = sqlite3_open_v2(file.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr); // one thread per connection: no locking on every call
        if (rc == SQLITE_OK) {
            // Extended codes let failSqlite tell a UNIQUE collision from other constraint
            // failures.
            sqlite3_extended_result_codes(handle, 1);
            sqlite3_busy_timeout(handle, waitMs);
            // Reading sqlite_master forces the file to be read now, so a locked file or one that
            // is no database fails the open rather than the first statement. foreign_keys is a
            // per-connection setting, so each open sets it.
            rc = sqlite3_exec(handle, "PRAGMA foreign_keys=ON; SELECT count(*) FROM sqlite_master;", nullptr,
                              nullptr, nullptr);
        }
        // The new handle is closed and the current connection is left as it was, because closeDb
        // only runs after the new file opened.
        if (rc != SQLITE_OK) {
            const std::string why = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
            const int primary = (handle ? sqlite3_extended_errcode(handle) : rc) & 0xff;
            sqlite3_close_v2(handle);
            failTold(failNumber, err::kNativeCannotOpenDatabase, "42000",
                     "No se puede abrir la base de datos \"" + name + "\" (" + file + "): " + openProblem(primary),
                     why);
        }
        closeDb();
        db = handle;
        installHandlers();
        mainFile = file;
        // Asking for "sales" when the folder holds "Sales.db" gives mainName "Sales".
        mainName = pathText(filePath(file).stem());
        // Functions are registered per connection, so each reopen registers them again.
        dialect::registerFunctions(db);
    }

    // Makes database `name` reachable from statements; returns its schema name.
    std::string attach(const std::string& name) {
        // The main database needs no attach and answers with SQLite's own schema name "main".
        if (equalNoCase(name, mainName)) return "main";
        auto it = attached.find(lowerAscii(name));
        if (it != attached.end()) return it->second;
        std::string file = databaseFile(folder, name);
        if (file.empty()) failMissingDatabase(name, err::kCommandError);
        std::string schema = pathText(filePath(file).stem());
        // The file goes in as a bound parameter and only the schema name is spliced in, quoted.
        std::string sql = "ATTACH DATABASE ?1 AS " + quoteIdentifier(schema);
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            // mode=rw opens read-write without creating a file; the URI form is accepted because
            // the main handle was opened with SQLITE_OPEN_URI.
            std::string uri = "file:" + uriPath(file) + "?mode=rw";
            sqlite3_bind_text(s, 1, uri.c_str(), static_cast<int>(uri.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(s);
        }
        sqlite3_finalize(s);
        // ATTACH returns SQLITE_DONE when it succeeds, so both DONE and OK count as success.
        if (rc != SQLITE_OK && rc != SQLITE_DONE) failSqlite(db, rc);
        // Recorded only after success, so a failed attach is tried again on the next reference.
        attached.emplace(lowerAscii(name), schema);
        // A name cached as not found may now be found in the new schema, since tableColumns
        // searches attached schemas.
        tableTypes.clear();
        return schema;
    }

    dialect::Translation translate(const std::string& sql) {
        // attachDatabase lets three- and four-part names attach their database during translation,
        // so a statement that fails afterwards may already have attached one.
        dialect::TranslationContext ctx;
        ctx.currentDatabase = mainName;
        ctx.dateOrder = dateOrder;
        ctx.attachDatabase = [this](const std::string& name) { return attach(name); };
        try {
            return dialect::translate(sql, ctx);
        } catch (const DbException&) {
            throw;
        } catch (const std::exception& e) {
            failEngine(err::kCommandError, err::kNativeSyntax, "42000", e.what());
        }
    }

    // The columns of a table or view and their SQL Server types, for typing statements' results.
    // Forgotten whenever a statement that may change the schema runs.
    std::map<std::string, std::optional<std::vector<dialect::NamedType>>> tableTypes;
    // Keys are lower-case table names; a name found nowhere is cached as nullopt too, so repeated
    // lookups of it skip the queries. typingDepth caps nested view typing at 8 levels, which also
    // ends a view that refers back to itself.
    int typingDepth = 0;

    // Searches main first, then the attached schemas in the map's order of lower-case names; the
    // first that holds a table or view of that name, compared without case, gives the columns.
    std::optional<std::vector<dialect::NamedType>> tableColumns(const std::string& name) {
        const std::string key = lowerAscii(name);
        if (auto it = tableTypes.find(key); it != tableTypes.end()) return it->second;
        std::optional<std::vector<dialect::NamedType>> found;
        std::vector<std::string> schemas = {"main"};
        for (const auto& [lower, schema] : attached)
            schemas.push_back(schema);
        for (const std::string& schema : schemas) {
            if (found) break;
            std::string kind, sql;
            sqlite3_stmt* q = nullptr;
            const std::string lookup =
                "SELECT type, sql FROM " + quoteIdentifier(schema) +
                ".sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table','view')";
            // A failed prepare leaves kind empty, so that schema is skipped rather than failing
            // the statement being typed.
            if (sqlite3_prepare_v2(db, lookup.c_str(), -1, &q, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(q, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(q) == SQLITE_ROW) {
                    kind = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
                    const unsigned char* text = sqlite3_column_text(q, 1);
                    sql = text ? reinterpret_cast<const char*>(text) : "";
                }
            }
            sqlite3_finalize(q);
            if (kind.empty()) continue;
            std::vector<dialect::NamedType> cols;
            const std::string info = "SELECT name, type FROM pragma_table_info(?1, ?2)";
            if (sqlite3_prepare_v2(db, info.c_str(), -1, &q, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(q, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(q, 2, schema.c_str(), static_cast<int>(schema.size()), SQLITE_TRANSIENT);
                while (sqlite3_step(q) == SQLITE_ROW) {
                    const unsigned char* decl = sqlite3_column_text(q, 1);
                    cols.push_back(
                        {reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                         dialect::sqlTypeFromDeclared(decl ? reinterpret_cast<const char*>(decl) : "")});
                }
            }
            sqlite3_finalize(q);
            // A view's declared column types are replaced by the SQL Server types its SELECT
            // gives, column by column, only when both lists have the same length and that type is
            // known.
            if (kind == "view" && typingDepth < 8) {
                // A view's columns are typed as its SELECT is.
                ++typingDepth;
                std::vector<dialect::NamedType> selected =
                    dialect::resultTypes(viewSelect(sql), tableLookup());
                --typingDepth;
                if (selected.size() == cols.size())
                    for (size_t i = 0; i < cols.size(); ++i)
                        if (selected[i].type.known()) cols[i].type = selected[i].type;
            }
            found = std::move(cols);
        }
        // The result, found or not, is kept until a write or an attach clears the cache.
        tableTypes.emplace(key, found);
        return found;
    }

    // The lookup captures this, so it is only valid while this Impl lives.
    dialect::TableColumns tableLookup() {
        return [this](const std::string& table) { return tableColumns(table); };
    }

    // The SELECT of a CREATE VIEW text: what follows its first AS.
    static std::string viewSelect(const std::string& createView) {
        // Returns what follows the first "AS" that is a whole word, with blank before it and blank
        // or "(" after it. For "CREATE VIEW CAST_AS AS(SELECT 1)" the first AS follows "_" and is
        // skipped, and the result is "(SELECT 1)". No such word gives an empty text.
        const std::string upper = upperAscii(createView);
        for (size_t at = upper.find("AS"); at != std::string::npos; at = upper.find("AS", at + 2)) {
            const bool before = at > 0 && std::isspace(static_cast<unsigned char>(upper[at - 1]));
            const bool after =
                at + 2 < upper.size() &&
                (std::isspace(static_cast<unsigned char>(upper[at + 2])) || upper[at + 2] == '(');
            if (before && after) return createView.substr(at + 2);
        }
        return "";
    }

    // The result columns' SQL Server types of a statement, when it is one SELECT.
    std::vector<dialect::NamedType> statementTypes(const std::string& tsql) {
        // Given the original T-SQL, not the translation, and typed against the tables through
        // tableLookup.
        return dialect::resultTypes(tsql, tableLookup());
    }

    // Column descriptions of a statement positioned on its first row (when it has one).
    // `typed`: the columns' types as SQL Server gives them, worked out from the statement's text; where
    // one is not known, the declared type of the column, else the first row's value decides.
    void describe(sqlite3_stmt* s, bool hasRow, const std::vector<dialect::NamedType>& typed,
                  std::vector<ColumnInfo>& cols, std::vector<ValueKind>& kinds) {
        // hasRow tells whether the first step produced a row, since only then can a column's
        // storage class be read.
        const int n = sqlite3_column_count(s);
        cols.resize(static_cast<size_t>(n));
        kinds.resize(static_cast<size_t>(n));
        // The worked-out types are used only when there is one for each column the statement
        // returns; otherwise every column falls back to its declared type.
        const bool useTyped = typed.size() == static_cast<size_t>(n);
        for (int i = 0; i < n; ++i) {
            ColumnInfo& c = cols[static_cast<size_t>(i)];
            c.name = sqlite3_column_name(s, i) ? sqlite3_column_name(s, i) : "";
            TypeInfo t = useTyped && typed[static_cast<size_t>(i)].type.known()
                             ? typeInfoOf(typed[static_cast<size_t>(i)].type)
                             : typeFromDeclared(sqlite3_column_decltype(s, i));
            // The first row's storage decides the description: integer gives kInteger with size 4,
            // float kDouble, blob long binary, and text, NULL or no row at all gives kVarWChar
            // with size 4000. The kind stays ByValue, so each later value is still read by its own
            // storage.
            if (t.kind == ValueKind::ByValue) {
                int storage = hasRow ? sqlite3_column_type(s, i) : SQLITE_NULL;
                if (storage == SQLITE_INTEGER)
                    t.adoType = adtype::kInteger, t.definedSize = 4;
                else if (storage == SQLITE_FLOAT)
                    t.adoType = adtype::kDouble, t.definedSize = 8;
                else if (storage == SQLITE_BLOB)
                    t.adoType = adtype::kLongVarBinary, t.definedSize = kLongSize;
                else
                    t.adoType = adtype::kVarWChar, t.definedSize = 4000;
            }
            c.adoType = t.adoType;
            c.definedSize = t.definedSize;
            c.precision = t.precision;
            c.scale = t.scale;
            kinds[static_cast<size_t>(i)] = t.kind;
            // These come back null for an expression column, which then keeps an empty baseTable
            // and the default nullable and key flags.
            const char* table = sqlite3_column_table_name(s, i);
            const char* origin = sqlite3_column_origin_name(s, i);
            const char* dbName = sqlite3_column_database_name(s, i);
            if (table && origin) {
                c.baseTable = table;
                c.baseColumn = origin;
                const char* decl = nullptr;
                int notNull = 0, pk = 0, autoinc = 0;
                if (sqlite3_table_column_metadata(db, dbName, table, origin, &decl, nullptr, &notNull, &pk,
                                                  &autoinc) == SQLITE_OK) {
                    c.nullable = !notNull;
                    c.keyColumn = pk != 0;
                    // An INTEGER PRIMARY KEY alone is the rowid: SQLite numbers it as an identity.
                    c.autoIncrement = autoinc != 0 || (pk && decl && upperAscii(decl) == "INTEGER" &&
                                                       keyColumnCount(dbName, table) == 1);
                }
            }
        }
    }

    // Counts the primary-key columns of the table in the given schema, main when none is given; a
    // failed prepare gives 0, so the column is not taken for an identity.
    int keyColumnCount(const char* dbName, const char* table) {
        sqlite3_stmt* s = nullptr;
        int count = 0;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE pk > 0", -1, &s,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, table, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, dbName ? dbName : "main", -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
        return count;
    }

    // Runs one prepared statement to its end; returns the rows it changed, or -1.
    long runToEnd(sqlite3_stmt* s) {
        // Any rows the statement returns are stepped past and discarded; a step ending other than
        // SQLITE_DONE throws the mapped failure.
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) failSqlite(db, rc);
        return changesRows(s) ? static_cast<long>(sqlite3_changes(db)) : -1;
    }
};

namespace {

// A forward-only stream over a prepared statement. The statement goes back to the connection's
// cache when the cursor ends.
class StatementCursor : public EngineCursor {
public:
    // Built after the first step; pending_ makes the first fetch use that step's outcome instead
    // of stepping again. owner_ keeps Impl alive after the connection object is destroyed, and
    // give then finalizes the statement because closeDb changed the generation.
    StatementCursor(std::shared_ptr<EmbeddedConnection::Impl> owner, sqlite3_stmt* stmt, bool hasRow,
                    const std::vector<dialect::NamedType>& typed)
        : owner_(std::move(owner)), gen_(owner_->generation), stmt_(stmt), pending_(true), hasRow_(hasRow) {
        owner_->describe(stmt_, hasRow, typed, cols_, kinds_);
    }
    ~StatementCursor() override { release(); }

    const std::vector<ColumnInfo>& columns() const override { return cols_; }

    bool fetch() override {
        // After readAll, rows are served from memory and the statement plays no part.
        if (buffered_) {
            if (next_ >= rows_.size()) {
                onRow_ = false;
                return false;
            }
            current_ = next_++;
            onRow_ = true;
            return true;
        }
        // Once released, every further fetch returns false.
        if (!stmt_) return onRow_ = false;
        if (pending_) {
            pending_ = false;
            onRow_ = hasRow_;
        } else {
            int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_ROW)
                onRow_ = true;
            else {
                onRow_ = false;
                if (rc != SQLITE_DONE) {
                    // The handle comes from the statement itself, the connection it was prepared
                    // on, which may no longer be owner_->db after a reopen; the statement is
                    // handed back around the mapped failure.
                    sqlite3* db = sqlite3_db_handle(stmt_);
                    cleanUpOnError([&] { failSqlite(db, rc); }, [&] { release(); });
                }
            }
        }
        // The statement returns to the cache as soon as the rows end, while the cursor object may
        // live on; value() then gives null.
        if (!onRow_) release();
        return onRow_;
    }

    Variant value(size_t column) const override {
        // Null before the first fetch, after the last row, and for a column index past the end.
        if (!onRow_ || column >= cols_.size()) return Variant::null();
        if (buffered_) return rows_[current_][column];
        // Read live from the statement, so a value is the current row's only until the next fetch.
        return readValue(stmt_, static_cast<int>(column), kinds_[column]);
    }

    // Reads every remaining row into memory so that the statement is free for the next one.
    void readAll() {
        // fetch releases the statement at the end, so after this it is back in the connection's
        // cache. Rows already consumed, including the pending first one, are all kept, and next_ =
        // 0 serves them again from the first.
        std::vector<std::vector<Variant>> rows;
        while (fetch()) {
            std::vector<Variant> row;
            row.reserve(cols_.size());
            for (size_t i = 0; i < cols_.size(); ++i)
                row.push_back(value(i));
            rows.push_back(std::move(row));
        }
        rows_ = std::move(rows);
        buffered_ = true;
        next_ = 0;
        onRow_ = false;
    }

private:
    // Safe to call more than once: the pointer is cleared after the statement is handed back.
    void release() {
        if (stmt_) owner_->give(stmt_, gen_);
        stmt_ = nullptr;
    }

    std::shared_ptr<EmbeddedConnection::Impl> owner_;
    // The generation at construction, passed to give so a statement from a closed handle is
    // finalized.
    unsigned gen_;
    sqlite3_stmt* stmt_;
    // True until the first fetch, which uses the step made before construction.
    bool pending_;
    bool hasRow_;
    bool onRow_ = false;
    std::vector<ColumnInfo> cols_;
    std::vector<ValueKind> kinds_;
    // Set by readAll; from then on fetch and value use rows_ only.
    bool buffered_ = false;
    std::vector<std::vector<Variant>> rows_;
    size_t next_ = 0, current_ = 0;
};

// at is 1-based. Empty and null both bind SQL NULL, a bool binds 0 or 1, and any other variant
// alternative, such as an object, fails with state 07006 before anything is bound.
void bindValue(sqlite3* db, sqlite3_stmt* s, int at, const Variant& v) {
    int rc = SQLITE_OK;
    const auto& st = v.storage();
    if (v.isEmpty() || v.isNull())
        rc = sqlite3_bind_null(s, at);
    else if (auto p = std::get_if<int64_t>(&st))
        rc = sqlite3_bind_int64(s, at, *p);
    else if (auto p = std::get_if<double>(&st))
        rc = sqlite3_bind_double(s, at, *p);
    else if (auto p = std::get_if<bool>(&st))
        rc = sqlite3_bind_int(s, at, *p ? 1 : 0);
    else if (auto p = std::get_if<Currency>(&st)) {
        // Whole amounts stay exact integers; others as their decimal text, which NUMERIC affinity reads.
        if (p->raw() % Currency::kScale == 0)
            rc = sqlite3_bind_int64(s, at, p->raw() / Currency::kScale);
        else
            rc = sqlite3_bind_double(s, at, p->toDouble());
    } else if (auto p = std::get_if<DateTime>(&st)) {
        // Bound as ISO text, the form dateValue reads back from a date column.
        std::string t = p->toIso();
        rc = sqlite3_bind_text(s, at, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    } else if (auto p = std::get_if<std::string>(&st))
        rc = sqlite3_bind_text(s, at, p->c_str(), static_cast<int>(p->size()), SQLITE_TRANSIENT);
    else
        fail(err::kInvalidArgument, 0, "07006",
             "Un objeto no puede pasarse como parámetro de una instrucción.");
    // A failed bind, for example an index past the statement's parameters, goes through the usual
    // mapping.
    if (rc != SQLITE_OK) failSqlite(db, rc);
}

} // namespace

// ---------------------------------------------------------------------------------------------------

bool sqliteLinkLost(int resultCode) {
    // I/O errors, files that cannot be opened, files that are no database and corruption are
    // failures of the file rather than of a statement, and are reported as a lost connection.
    switch (resultCode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return true;
    default:
        return false;
    }
}

// Impl sits in a shared_ptr so that cursors can hold it past the connection object's life.
EmbeddedConnection::EmbeddedConnection() : d_(std::make_shared<Impl>()) {}
EmbeddedConnection::~EmbeddedConnection() {
    d_->closeDb();
}

std::string EmbeddedConnection::dataFolder() {
    // The environment variable OCNP_DATA_DIR wins and is used as it stands; next comes the DataDir
    // setting of section Datos, mapped and, when relative, taken from the program's folder; else
    // the "data" folder there. A blank setting counts as none.
    if (std::string env = environmentText("OCNP_DATA_DIR"); !env.empty()) return env;
    std::string configured =
        trimWhiteSpace(outside::readSetting(fileName(ProgramFile::Settings), "Datos", "DataDir", ""));
    if (!configured.empty()) {
        fs::path p = filePath(AppPaths::mapPath(configured));
        if (p.is_relative()) p = filePath(AppPaths::appDir()) / p;
        return pathText(p);
    }
    return AppPaths::inAppDir("data");
}

std::string EmbeddedConnection::databaseFile(const std::string& folder, const std::string& name) {
    // A database name is a plain file name: nothing that could reach another folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return "";
    std::error_code ec;
    // An exact match is tried first; failing that, the folder is scanned for a regular file whose
    // lower-cased name equals the wanted one, so "ventas" finds "Ventas.DB". A folder that cannot
    // be read ends the scan and gives an empty path.
    fs::path exact = filePath(folder) / filePath(name + ".db");
    if (fs::is_regular_file(exact, ec)) return pathText(exact);
    const std::string wanted = lowerAscii(name) + ".db";
    for (fs::directory_iterator it(filePath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (lowerAscii(pathText(it->path().filename())) == wanted) return pathText(it->path());
    }
    return "";
}

sqlite3* EmbeddedConnection::handle() const {
    // The raw SQLite handle, null while closed.
    return d_->db;
}

std::optional<DbException> EmbeddedConnection::compileError(const std::string& sql) {
    // Translates and prepares every statement without running any, finalizing each at once so the
    // cache is untouched. Only syntax and invalid-column failures are returned; a missing table or
    // any other failure gives nullopt.
    d_->requireOpen();
    // A schema another session holds locked is not waited for here: the run waits for it, its own way.
    const int busyMs = std::exchange(d_->busyMs, 0);
    // Restore puts busyMs back when this scope ends, on return or on a thrown exception alike, so
    // the zero wait applies only to these prepares.
    struct Restore {
        Impl& d;
        int ms;
        ~Restore() { d.busyMs = ms; }
    } restore{*d_, busyMs};
    try {
        const dialect::Translation tr = d_->translate(sql);
        for (const std::string& text : tr.statements) {
            sqlite3_stmt* s = nullptr;
            const int rc = sqlite3_prepare_v2(d_->db, text.c_str(), -1, &s, nullptr);
            sqlite3_finalize(s);
            if (rc != SQLITE_OK) failSqlite(d_->db, rc);
        }
    } catch (const DbException& e) {
        const long native = e.records().empty() ? 0 : e.records().front().nativeError;
        if (native == err::kNativeSyntax || native == err::kNativeInvalidColumn) return e;
    }
    return std::nullopt;
}

void EmbeddedConnection::open(const OpenOptions& options) {
    // Opening twice fails with HY010 rather than replacing the open database.
    if (d_->db) fail(err::kObjectOpen, 0, "HY010", "La conexión ya está abierta.");
    d_->folder = dataFolder();
    // A missing database is the server's refusal, not a lost link.
    const int wait = options.connectTimeoutSeconds;
    // The database name is trimmed. The connect timeout converts as setTimeout does: 15 s gives
    // 15000 ms, and 0 or less waits without end.
    d_->openMain(trimWhiteSpace(options.conn.database()), err::kAuthFailed,
                 wait <= 0 ? INT_MAX : (wait > INT_MAX / 1000 ? INT_MAX : wait * 1000));
    // Command timeout applied after the open so that later statements wait by it.
    d_->setTimeout(options.commandTimeoutSeconds);
}

void EmbeddedConnection::close() {
    d_->closeDb();
}

bool EmbeddedConnection::isOpen() const {
    return d_->db != nullptr;
}

std::unique_ptr<EngineCursor> EmbeddedConnection::execute(const std::string& sql, long& rowsAffected,
                                                          int commandTimeoutSeconds) {
    d_->requireOpen();
    d_->setTimeout(commandTimeoutSeconds);
    // A flag left from an earlier statement on this thread is dropped so it cannot mark this one
    // as cancelled.
    tCancelled = false;
    rowsAffected = -1;
    dialect::Translation tr = d_->translate(sql);
    std::unique_ptr<StatementCursor> result;
    long changed = 0;
    bool anyChange = false;
    // The first statement with columns becomes the result; later statements with columns run to
    // their end and their rows are discarded. For a batch of an UPDATE of 3 rows, a SELECT and a
    // DELETE of 2 rows, the cursor holds the SELECT's rows, read ahead, and rowsAffected is 5.
    for (size_t i = 0; i < tr.statements.size(); ++i) {
        // Taken before the statement, so give can tell whether the handle changed while it ran.
        const unsigned gen = d_->generation;
        sqlite3_stmt* s = d_->take(tr.statements[i]);
        // A text with no statement, only blanks or comments, is skipped.
        if (!s) continue;
        if (!result && sqlite3_column_count(s) > 0) {
            // The first step runs here so an error surfaces from execute rather than from the
            // first fetch; a failing statement is handed back before the mapped failure is thrown.
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                d_->give(s, gen);
                failSqlite(d_->db, rc);
            }
            // A single SELECT's columns are typed as SQL Server types them, rows or none.
            const std::vector<dialect::NamedType> typed =
                tr.statements.size() == 1 ? d_->statementTypes(sql) : std::vector<dialect::NamedType>{};
            result = std::make_unique<StatementCursor>(d_, s, rc == SQLITE_ROW, typed);
            // Later statements of the batch must not run under a half-read result.
            if (i + 1 < tr.statements.size()) result->readAll();
            continue;
        }
        // Any statement that may write, DDL included, forgets the cached table types.
        if (!sqlite3_stmt_readonly(s)) d_->tableTypes.clear(); // the schema may change
        long n = 0;
        cleanUpOnError([&] { n = d_->runToEnd(s); }, [&] { d_->give(s, gen); });
        d_->give(s, gen);
        // Statements that change no rows report -1 and are left out of the sum.
        if (n >= 0) {
            changed += n;
            anyChange = true;
        }
    }
    // With no writing statement, for example a lone SELECT, rowsAffected stays -1.
    if (anyChange) rowsAffected = changed;
    return result;
}

namespace {
// Runs `work` on the one statement `sql` translates to, with `params` bound in order; `empty` is the
// answer when the statement translates to nothing.
template <class Impl, class Result, class Work>
Result withBoundStatement(Impl& d, const std::string& sql, const std::vector<Variant>& params,
                          int commandTimeoutSeconds, Result empty, Work work) {
    // Impl is a template parameter here because this helper lives in an unnamed namespace outside
    // the class.
    d.requireOpen();
    d.setTimeout(commandTimeoutSeconds);
    dialect::Translation tr = d.translate(sql);
    // A batch, or a text that translates to nothing, is refused with a syntax error, so that
    // parameter positions always belong to one statement.
    if (tr.statements.size() != 1)
        fail(err::kCommandError, err::kNativeSyntax, "42000",
             "Una instrucción con parámetros debe ser una sola instrucción.");
    const unsigned gen = d.generation;
    sqlite3_stmt* s = d.take(tr.statements[0]);
    // Reached only when the single translated text holds no statement.
    if (!s) return empty;
    Result result = empty;
    cleanUpOnError(
        [&] {
            // The counts are compared before any binding, for example a statement with two "?"
            // given three values fails with state 07002.
            if (sqlite3_bind_parameter_count(s) != static_cast<int>(params.size()))
                fail(err::kInvalidArgument, 0, "07002",
                     "La instrucción espera " + std::to_string(sqlite3_bind_parameter_count(s)) +
                         " parámetros y recibió " + std::to_string(params.size()) + ".");
            for (size_t i = 0; i < params.size(); ++i)
                bindValue(d.db, s, static_cast<int>(i + 1), params[i]);
            result = work(s);
        },
        [&] { d.give(s, gen); });
    d.give(s, gen);
    return result;
}
} // namespace

long EmbeddedConnection::executeWithParams(const std::string& sql, const std::vector<Variant>& params,
                                           int commandTimeoutSeconds) {
    // -1 when the text has no statement or the statement changes no rows, as runToEnd reports.
    return withBoundStatement(*d_, sql, params, commandTimeoutSeconds, -1L,
                              [&](sqlite3_stmt* s) { return d_->runToEnd(s); });
}

Variant EmbeddedConnection::scalarWithParams(const std::string& sql, const std::vector<Variant>& params,
                                             int commandTimeoutSeconds) {
    // Only the first row is stepped; the first column is converted by its storage class alone, so
    // a date comes back as its stored text and money as a plain number. give resets the statement,
    // discarding any rows left.
    return withBoundStatement(*d_, sql, params, commandTimeoutSeconds, Variant::null(), [&](sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return Variant::null();
        if (rc != SQLITE_ROW) failSqlite(d_->db, rc);
        const int type = sqlite3_column_type(s, 0);
        return type == SQLITE_NULL ? Variant::null() : byStorage(s, 0, type);
    });
}

std::vector<std::string> EmbeddedConnection::keyColumns(const std::string& table) {
    d_->requireOpen();
    // The last part of the written name, without brackets or quotes.
    std::string name = table.substr(table.rfind('.') == std::string::npos ? 0 : table.rfind('.') + 1);
    if (name.size() >= 2 && (name.front() == '[' || name.front() == '"'))
        name = name.substr(1, name.size() - 2);
    std::vector<std::string> key;
    auto collect = [&](const char* sql, const std::string& arg) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(d_->db, sql, -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(s) == SQLITE_ROW)
                if (auto t = sqlite3_column_text(s, 0)) key.emplace_back(reinterpret_cast<const char*>(t));
        }
        sqlite3_finalize(s);
    };
    // Primary-key columns come in key order; when there are any, no index is looked at.
    collect("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", name);
    if (!key.empty()) return key;
    std::string index;
    {
        sqlite3_stmt* s = nullptr;
        // Any index with unique = 1 qualifies, including one SQLite built for a UNIQUE constraint;
        // the top row by descending seq is taken.
        if (sqlite3_prepare_v2(
                d_->db, "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = 1 ORDER BY seq DESC", -1,
                &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW)
                if (auto t = sqlite3_column_text(s, 0)) index = reinterpret_cast<const char*>(t);
        }
        sqlite3_finalize(s);
    }
    // The chosen index's columns in index order; the list stays empty when the table has neither a
    // key nor a unique index.
    if (!index.empty()) collect("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", index);
    return key;
}

Variant EmbeddedConnection::lastIdentity(int) {
    d_->requireOpen();
    // SQLite keeps the rowid of this connection's last successful INSERT, so no statement runs and
    // the timeout is unused.
    return Variant(static_cast<long long>(sqlite3_last_insert_rowid(d_->db)));
}

std::optional<bool> EmbeddedConnection::transactionOpen() {
    d_->requireOpen();
    // Autocommit is off exactly while a BEGIN is open.
    return sqlite3_get_autocommit(d_->db) == 0;
}

void EmbeddedConnection::beginTrans() {
    d_->requireOpen();
    // Failures are mapped as for any statement: for example, COMMIT without BEGIN gives SQLite's
    // "no transaction is active" text, which becomes native 3902.
    d_->exec("BEGIN");
}

void EmbeddedConnection::commitTrans() {
    d_->requireOpen();
    d_->exec("COMMIT");
}

void EmbeddedConnection::rollbackTrans() {
    d_->requireOpen();
    d_->exec("ROLLBACK");
}

std::unique_ptr<EngineCursor> EmbeddedConnection::schemaTables() {
    // Lists only the main database's tables and views, each under the catalog mainName and the
    // schema "dbo". The escaped underscore keeps the filter to the literal prefix "sqlite_", since
    // a bare underscore matches any character in LIKE.
    d_->requireOpen();
    std::vector<ColumnInfo> cols{textColumn("TABLE_CATALOG"), textColumn("TABLE_SCHEMA"),
                                 textColumn("TABLE_NAME"), textColumn("TABLE_TYPE")};
    std::vector<std::vector<Variant>> rows;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(d_->db,
                                "SELECT name, type FROM main.sqlite_master WHERE type IN ('table','view') "
                                "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                                -1, &s, nullptr);
    // A failed prepare skips the loop, and the rc test after it reports the failure.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
        std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        rows.push_back({Variant(d_->mainName), Variant("dbo"),
                        Variant(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)))),
                        Variant(type == "view" ? "VIEW" : "TABLE")});
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) failSqlite(d_->db, rc);
    return std::make_unique<MemoryCursor>(std::move(cols), std::move(rows));
}

std::unique_ptr<EngineCursor> EmbeddedConnection::schemaColumns(const std::string& catalog,
                                                                const std::string& schema,
                                                                const std::string& table,
                                                                const std::string& column) {
    // A schema other than dbo, or a catalog naming no file in the data folder, gives an empty
    // rowset rather than an error. Another existing catalog is attached as a side effect and
    // searched instead of main.
    d_->requireOpen();
    ColumnInfo ordinal = intColumn("ORDINAL_POSITION"), dataType = intColumn("DATA_TYPE");
    ColumnInfo nullable;
    nullable.name = "IS_NULLABLE";
    nullable.adoType = adtype::kBoolean;
    nullable.definedSize = 2;
    std::vector<ColumnInfo> cols{textColumn("TABLE_CATALOG"),
                                 textColumn("TABLE_SCHEMA"),
                                 textColumn("TABLE_NAME"),
                                 textColumn("COLUMN_NAME"),
                                 ordinal,
                                 dataType,
                                 nullable,
                                 intColumn("CHARACTER_MAXIMUM_LENGTH"),
                                 intColumn("NUMERIC_PRECISION"),
                                 intColumn("NUMERIC_SCALE"),
                                 textColumn("COLUMN_DEFAULT", 4000)};
    std::vector<std::vector<Variant>> rows;
    const std::string cat = trimWhiteSpace(catalog), sch = trimWhiteSpace(schema);
    std::string dbSchema = "main", dbName = d_->mainName;
    bool known = true;
    if (!sch.empty() && !equalNoCase(sch, "dbo")) known = false;
    if (known && !cat.empty() && !equalNoCase(cat, d_->mainName)) {
        if (databaseFile(d_->folder, cat).empty())
            known = false;
        else {
            dbSchema = d_->attach(cat);
            dbName = dbSchema;
        }
    }
    if (known) {
        const std::string sql =
            "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value FROM " +
            quoteIdentifier(dbSchema) +
            ".sqlite_master AS m JOIN pragma_table_info(m.name, ?1) AS p "
            "WHERE m.type IN ('table','view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "AND (?2 = '' OR lower(m.name) = lower(?2)) AND (?3 = '' OR lower(p.name) = lower(?3)) "
            "ORDER BY m.name, p.cid";
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(d_->db, sql.c_str(), -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            // Table and column are compared without case through lower(); an empty one matches
            // every name.
            std::string t = trimWhiteSpace(table), c = trimWhiteSpace(column);
            sqlite3_bind_text(s, 1, dbSchema.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, c.c_str(), -1, SQLITE_TRANSIENT);
        }
        auto text = [&](int i) {
            const unsigned char* p = sqlite3_column_text(s, i);
            return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
        };
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
            // A column with no declared type reads as ByValue, not text, so it reports kVarWChar
            // (202) with a null maximum length, while nvarchar(50) reports 202 and 50.
            TypeInfo ti = typeFromDeclared(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
            bool isText = ti.kind == ValueKind::Text;
            bool isNumber = ti.adoType == adtype::kNumeric || ti.adoType == adtype::kCurrency;
            // ORDINAL_POSITION is cid + 1, so positions start at 1; IS_NULLABLE is true when
            // notnull is 0; precision and scale are given only for numeric and money types; the
            // default is the text stored in the schema, null when none.
            rows.push_back({Variant(dbName), Variant("dbo"), Variant(text(0)), Variant(text(2)),
                            Variant(sqlite3_column_int(s, 1) + 1), Variant(ti.adoType),
                            Variant(sqlite3_column_int(s, 4) == 0),
                            isText ? Variant(ti.definedSize) : Variant::null(),
                            isNumber ? Variant(ti.precision) : Variant::null(),
                            isNumber ? Variant(ti.scale) : Variant::null(),
                            sqlite3_column_type(s, 5) == SQLITE_NULL ? Variant::null() : Variant(text(5))});
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) failSqlite(d_->db, rc);
    }
    return std::make_unique<MemoryCursor>(std::move(cols), std::move(rows));
}

std::string EmbeddedConnection::defaultDatabase() const {
    // Empty while closed.
    return d_->db ? d_->mainName : "";
}

void EmbeddedConnection::setDateOrder(dialect::DateOrder order) {
    // Takes effect at the next statement's translation.
    d_->dateOrder = order;
}

void EmbeddedConnection::setDefaultDatabase(const std::string& name) {
    d_->requireOpen();
    const std::string wanted = trimWhiteSpace(name);
    // Naming the current database, in any case, changes nothing.
    if (equalNoCase(wanted, d_->mainName)) return;
    // Switching closes the current handle, which would lose an open transaction, so the switch is
    // refused with native 226.
    if (!sqlite3_get_autocommit(d_->db))
        fail(err::kCommandError, 226, "25000",
             "No se puede cambiar de base de datos dentro de una transacción.");
    const int busy = d_->busyMs;
    // busyMs is -1 when no timeout has been set yet; 30000 ms then bounds the wait for the new
    // file's lock.
    const int wait = busy < 0 ? 30000 : busy;
    d_->openMain(wanted, err::kUnspecified, wait); // the current database stays open when this fails
    // openMain's closeDb resets busyMs to -1, so the wait used for the open is kept as the command
    // timeout; attached databases were dropped with the old handle and attach again when named.
    d_->busyMs = wait;
}

} // namespace ocnp::data
