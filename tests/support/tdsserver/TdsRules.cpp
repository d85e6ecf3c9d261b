/*
 * Teaches an SQLite connection to refuse, or report as SQL Server would, values and statements
 * that SQLite would otherwise accept. `attach` registers a row-check function and two datetime
 * conversion functions on the connection, with this object as their user data. `install` reads
 * every table of the main schema into column rules and makes TEMP BEFORE INSERT/UPDATE triggers
 * that pass the new values to that check. `prepare` must run before each statement: it clears any
 * pending error and reinstalls the triggers when a schema version has moved. A check that fails
 * sets an SQLite error and keeps the full message for `takeRaised`, while `checkComparisons` and
 * `checkNameCase` inspect the statement's tokens before it runs.
 */
#include "TdsRules.h"

#include "base/AsciiText.h"
#include "base/DateTime.h"
#include "data/dialect/DateText.h"
#include "data/dialect/ResultTypes.h"
#include "data/dialect/Tokenizer.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

namespace ocnp::tds {

namespace {

// Values a trigger hands to one call of the check (SQLite's limit on a function's arguments is 127).
constexpr size_t kValuesPerCall = 100;

// Wraps a name in double quotes and doubles any quote inside it, so that it can be spliced into
// SQL text; for example a"b becomes "a""b".
std::string quoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Takes the length from sqlite3_value_bytes instead of stopping at the first NUL, so the whole
// stored text is kept; a value with no text gives an empty string.
std::string textOf(sqlite3_value* v) {
    const auto* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
             : "";
}

// The first `chars` characters of a UTF-8 text, and how many it has in all.
size_t characters(const std::string& s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx); for example "café" is 5
    // bytes but 4 characters.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
// Stops at the lead byte of character number chars+1, so a multi-byte character is never split;
// "café!" with chars 4 gives the 5 bytes of "café", and chars 0 gives "".
std::string firstCharacters(const std::string& s, size_t chars) {
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == chars) break;
            ++n;
        }
    }
    return s.substr(0, i);
}

// A text SQL Server converts to int: blanks around, a sign, digits; a blank text is 0.
bool isIntegerText(const std::string& text) {
    const std::string t = trimWhiteSpace(text);
    size_t i = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
    if (i == t.size()) return true;
    // Every character after the optional sign must be an ASCII digit: " 42 " passes, while "12a"
    // and "1.5" fail.
    for (; i < t.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return true;
}

// TRUE, FALSE (in any case), a blank text, or any text that strtod reads to its very end are
// accepted; "1.5" and "1e3" pass, "yes" fails.
bool isBitText(const std::string& text) {
    const std::string t = upperAscii(trimWhiteSpace(text));
    if (t == "TRUE" || t == "FALSE" || t.empty()) return true;
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    // The end pointer sits on the terminating NUL only when strtod consumed every character.
    return end && *end == '\0';
}


ServerMessage outOfRangeDate() {
    return {
        242, 3, 16,
        "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."};
}
ServerMessage notADate() {
    return {241, 1, 16, "Conversion failed when converting date and/or time from character string."};
}

// The date a text means in the given order; nullopt when it is none.
std::optional<DateTime> dateIn(const std::string& text, bool monthFirst) {
    // The ISO form is tried first, so it is read the same way whatever the date order; only other
    // texts depend on monthFirst.
    const std::string t = trimWhiteSpace(text);
    if (auto d = DateTime::parseIso(t)) return d;
    return data::dialect::parseAnyDate(t, monthFirst);
}

// Builds the 245 text; for example value abc and type int give "Conversion failed when converting
// the varchar value 'abc' to data type int."
ServerMessage conversionFailed(const std::string& value, bool national, const std::string& type) {
    return {245, 1, 16,
            std::string("Conversion failed when converting the ") + (national ? "nvarchar" : "varchar") +
                " value '" + value + "' to data type " + type + "."};
}

} // namespace

bool abortsBatch(int32_t number) {
    return number == 245 || number == 241 || number == 242 || number == 8114 || isCompileError(number);
}

bool isCompileError(int32_t number) {
    return number == 207 || number == 208;
}

// Resetting both stored versions to -1 makes the next `prepare` reinstall the triggers on the new
// connection. Until then the old rules are cleared, so a trigger left on the connection finds no
// table at its index.
void SqlServerRules::attach(sqlite3* db, const std::string& database) {
    db_ = db;
    database_ = database;
    mainVersion_ = tempVersion_ = -1;
    tables_.clear();
    byName_.clear();
    if (!db_) return;
    const int flags = SQLITE_UTF8;
    // The argument count -1 lets one function take any number of values; a trigger passes a table
    // index, a first column and up to a hundred values.
    sqlite3_create_function_v2(db_, "ocnp_srv_check", -1, flags, this, checkRow, nullptr, nullptr, nullptr);
    // CONVERT and CAST to datetime read day/month texts in the session's order (registered as the
    // engine's own are: the same within a statement).
    const int conversion = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // Three arguments: the value, the style (0 for none), and a flag that keeps only the date
    // part.
    sqlite3_create_function_v2(db_, "ocnp_datetime", 3, conversion, this, toDateTime, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db_, "ocnp_try_datetime", 3, conversion, this, tryToDateTime, nullptr, nullptr,
                               nullptr);
}

long long SqlServerRules::schemaVersion(const char* schema) const {
    sqlite3_stmt* st = nullptr;
    const std::string q = std::string("PRAGMA ") + schema + ".schema_version";
    long long v = -2;
    if (sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

// A pending error from the previous statement is dropped first. Up to 400 tries 10 ms apart (about
// four seconds) are made until the stored versions match, an install succeeds, or `givenUp` says
// the client cancelled; if every try fails, the statement runs with the triggers as they were.
void SqlServerRules::prepare(const std::function<bool()>& givenUp) {
    raised_.reset();
    if (!db_) return;
    // Another session's write may hold the file for a moment: the checks are not skipped for that.
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (schemaVersion("main") == mainVersion_ && schemaVersion("temp") == tempVersion_) return;
        if (install() || (givenUp && givenUp())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The message is moved out and reset, so a second call returns nullopt.
std::optional<ServerMessage> SqlServerRules::takeRaised() {
    auto m = std::move(raised_);
    raised_.reset();
    return m;
}

bool SqlServerRules::install() {
    // Only a file locked by another session's write makes it try again; a table that takes no trigger (a
    // virtual table) goes unchecked.
    bool ok = true;
    // Only the low byte of an extended result code is compared. Busy and locked mark the install
    // as failed; other errors are ignored, which leaves that table or trigger unchecked.
    auto note = [&](int rc) {
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) ok = false;
    };
    // The version the tables are read at: a change made meanwhile makes them again next time.
    const long long mainVersion = schemaVersion("main");
    if (mainVersion < 0) return false;
    auto rows = [&](const std::string& q) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        if (const int rc = sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr); rc != SQLITE_OK) {
            note(rc);
            return out;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                r.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            out.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE) note(rc);
        sqlite3_finalize(st);
        return out;
    };
    auto run = [&](const std::string& q) { note(sqlite3_exec(db_, q.c_str(), nullptr, nullptr, nullptr)); };

    // The underscores are escaped because a plain _ in LIKE matches any character. The old
    // triggers are dropped before the tables are numbered again, because each trigger's text holds
    // its table's index.
    for (const auto& t : rows("SELECT name FROM temp.sqlite_master WHERE type = 'trigger' AND name LIKE "
                              "'ocnp\\_srv\\_%' ESCAPE '\\'"))
        run("DROP TRIGGER temp." + quoteName(t[0]));
    tables_.clear();
    byName_.clear();
    using data::dialect::SqlBase;
    // Tables whose names begin with sqlite_ belong to SQLite itself and get no rules.
    for (const auto& t : rows("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE "
                              "'sqlite\\_%' ESCAPE '\\'")) {
        TableRules table;
        table.name = t[0];
        // In each table_info row, field 1 is the column name and field 2 is its declared type.
        for (const auto& c : rows("PRAGMA main.table_info(" + quoteName(table.name) + ")")) {
            const auto type = data::dialect::sqlTypeFromDeclared(c[2]);
            ColumnRule rule;
            rule.name = c[1];
            rule.typeName = data::dialect::sqlTypeName(type);
            switch (type.base) {
            case SqlBase::Char:
            case SqlBase::VarChar:
            case SqlBase::NChar:
            case SqlBase::NVarChar:
                // A text type with no positive length has no limit to check, so the column gets no
                // rule at all: `continue` moves on to the next column.
                if (type.length <= 0) continue;
                rule.kind = Kind::Text;
                rule.length = type.length;
                break;
            case SqlBase::Binary:
            case SqlBase::VarBinary:
                if (type.length <= 0) continue;
                rule.kind = Kind::Binary;
                rule.length = type.length;
                break;
            case SqlBase::TinyInt:
            case SqlBase::SmallInt:
            case SqlBase::Int:
            case SqlBase::BigInt:
                rule.kind = Kind::Integer;
                break;
            case SqlBase::Bit:
                rule.kind = Kind::Bit;
                break;
            case SqlBase::Decimal:
            case SqlBase::Money:
            case SqlBase::SmallMoney:
                rule.kind = Kind::Decimal;
                // Money allows 15 whole digits, smallmoney 6, and decimal(p,s) allows p−s; for
                // example decimal(5,2) allows 3 whole digits with scale 2, and both money types
                // use scale 4.
                rule.wholeDigits = type.base == SqlBase::Money ? 15
                                   : type.base == SqlBase::SmallMoney
                                       ? 6
                                       : std::max(type.precision - type.scale, 0);
                rule.scale = type.base == SqlBase::Decimal ? type.scale : 4;
                break;
            case SqlBase::Date:
            case SqlBase::SmallDateTime:
            case SqlBase::DateTime:
                rule.kind = Kind::Date;
                break;
            // Columns of any other type get no rule.
            default:
                continue;
            }
            table.columns.push_back(std::move(rule));
        }
        const size_t index = tables_.size();
        // Every table is indexed by name, even one with no checked column, so that
        // `checkComparisons` still finds it among the named tables.
        byName_[upperAscii(table.name)] = index;
        if (!table.columns.empty()) {
            // One call per hundred columns; an UPDATE checks only the values it changes.
            std::string onInsert, onUpdate;
            // Columns go out in chunks of kValuesPerCall; for example 250 columns give three calls
            // starting at 0, 100 and 200, holding 100, 100 and 50 values.
            for (size_t first = 0; first < table.columns.size(); first += kValuesPerCall) {
                std::string ins = "ocnp_srv_check(" + std::to_string(index) + "," + std::to_string(first);
                std::string upd = ins;
                for (size_t i = first; i < table.columns.size() && i < first + kValuesPerCall; ++i) {
                    const std::string n = quoteName(table.columns[i].name);
                    ins += ",NEW." + n;
                    // IS also compares NULLs, so an unchanged value is passed as NULL, and
                    // checkValue never checks a NULL; only the values an UPDATE changes are
                    // checked.
                    upd += ",CASE WHEN NEW." + n + " IS OLD." + n + " THEN NULL ELSE NEW." + n + " END";
                }
                // All the calls of one table go into a single SELECT, so the first call that
                // raises an error stops the trigger and the row.
                onInsert += (onInsert.empty() ? "" : ",") + ins + ")";
                onUpdate += (onUpdate.empty() ? "" : ",") + upd + ")";
            }
            const std::string on = " ON main." + quoteName(table.name) + " BEGIN SELECT ";
            const std::string id = std::to_string(index);
            // BEFORE triggers run the check before the row is written, so a refused value is never
            // stored. The name ends with the table index, which keeps trigger names unique on the
            // connection.
            run("CREATE TEMP TRIGGER \"ocnp_srv_i" + id + "\" BEFORE INSERT" + on + onInsert + "; END");
            run("CREATE TEMP TRIGGER \"ocnp_srv_u" + id + "\" BEFORE UPDATE" + on + onUpdate + "; END");
        }
        tables_.push_back(std::move(table));
    }
    if (!ok) return false; // tried again (the file was locked by another session's write)
    mainVersion_ = mainVersion;
    // The temp version is read after the triggers were made, so creating them does not itself
    // trigger another install at the next `prepare`.
    tempVersion_ = schemaVersion("temp");
    return tempVersion_ >= 0;
}

// SQLite gets only the text, to fail the statement; the full message, with its number and state,
// is kept for the session to send.
void SqlServerRules::raise(sqlite3_context* ctx, ServerMessage m) {
    sqlite3_result_error(ctx, m.text.c_str(), -1);
    raised_ = std::move(m);
}

std::optional<ServerMessage> SqlServerRules::checkValue(const TableRules& t, const ColumnRule& c,
                                                        sqlite3_value* v) const {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return std::nullopt;
    switch (c.kind) {
    case Kind::Text:
    case Kind::Binary: {
        // Numbers stored into a text or binary column are not measured.
        if (type != SQLITE_TEXT && type != SQLITE_BLOB) return std::nullopt;
        std::string value = type == SQLITE_TEXT ? textOf(v) : std::string();
        size_t length = 0;
        std::string kept;
        // Text bound for a text column is measured in characters; a blob, or text bound for a
        // binary column, is measured in bytes, and its truncated value stays empty.
        if (type == SQLITE_TEXT && c.kind == Kind::Text) {
            length = characters(value);
            if (length <= static_cast<size_t>(c.length)) return std::nullopt;
            // Blanks beyond the length are dropped without an error, as the standard has it.
            kept = firstCharacters(value, static_cast<size_t>(c.length));
            // For example, in varchar(3), 'abc  ' has only blanks past 'abc' and is accepted,
            // while 'abcd' is refused with truncated value 'abc'.
            if (value.find_first_not_of(' ', kept.size()) == std::string::npos) return std::nullopt;
        } else {
            length = static_cast<size_t>(sqlite3_value_bytes(v));
            if (length <= static_cast<size_t>(c.length)) return std::nullopt;
        }
        if (!truncationAs2628_)
            return ServerMessage{8152, 14, 16, "String or binary data would be truncated."};
        return ServerMessage{2628, 1, 16,
                             "String or binary data would be truncated in table '" + database_ + ".dbo." +
                                 t.name + "', column '" + c.name + "'. Truncated value: '" + kept + "'."};
    }
    case Kind::Integer:
        // Only text values are checked: numbers pass, and a blank text passes as 0.
        if (type == SQLITE_TEXT && !isIntegerText(textOf(v)))
            return conversionFailed(textOf(v), false, c.typeName);
        return std::nullopt;
    case Kind::Bit:
        if (type == SQLITE_TEXT && !isBitText(textOf(v))) return conversionFailed(textOf(v), false, "bit");
        return std::nullopt;
    case Kind::Decimal: {
        // A number whose whole part needs more digits than the column has: 8115, never cut.
        double value = 0;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            value = sqlite3_value_double(v);
        } else if (type == SQLITE_TEXT) {
            const std::string text = trimWhiteSpace(textOf(v));
            char* end = nullptr;
            value = std::strtod(text.c_str(), &end);
            // A text that is not wholly a number is left for the engine or another check to
            // report; no error is raised here.
            if (text.empty() || end != text.c_str() + text.size())
                return std::nullopt; // another check's case
        } else {
            return std::nullopt;
        }
        const double scale = std::pow(10.0, c.scale);
        const double rounded = std::round(std::fabs(value) * scale) / scale;
        // The absolute value is rounded to the column's scale and then compared with
        // 10^wholeDigits. In decimal(5,2), 999.994 rounds to 999.99 and fits, but 999.996 rounds
        // to 1000.00 and gives 8115.
        if (std::isfinite(rounded) && rounded < std::pow(10.0, c.wholeDigits)) return std::nullopt;
        return ServerMessage{8115, 8, 16,
                             "Arithmetic overflow error converting numeric to data type " +
                                 std::string(c.typeName.rfind("decimal", 0) == 0 ? "numeric" : c.typeName) +
                                 "."};
    }
    case Kind::Date: {
        // Only texts are read as dates; numbers stored into a date column are not checked here.
        if (type != SQLITE_TEXT) return std::nullopt;
        const std::string text = trimWhiteSpace(textOf(v));
        if (text.empty() || dateIn(text, monthFirst_)) return std::nullopt;
        // A text that looks like a numeric date but names no real day gives 242; any other text
        // gives 241.
        return data::dialect::looksLikeNumericDate(text) ? outOfRangeDate() : notADate();
    }
    }
    return std::nullopt;
}

// argv[0] is the table index and argv[1] is the first column the call covers; the values follow.
// The result is NULL, so the trigger's SELECT does nothing when every value passes. An index
// beyond the tables is ignored.
void SqlServerRules::checkRow(sqlite3_context* ctx, int argc, sqlite3_value** argv) try {
    auto* self = static_cast<SqlServerRules*>(sqlite3_user_data(ctx));
    const auto table = static_cast<size_t>(sqlite3_value_int64(argv[0]));
    const auto first = static_cast<size_t>(sqlite3_value_int64(argv[1]));
    sqlite3_result_null(ctx);
    if (table >= self->tables_.size()) return;
    const TableRules& t = self->tables_[table];
    // The loop is bounded both by argc and by the table's columns, and it stops at the first value
    // that fails.
    for (int i = 2; i < argc && first + static_cast<size_t>(i - 2) < t.columns.size(); ++i) {
        if (auto m = self->checkValue(t, t.columns[first + static_cast<size_t>(i - 2)], argv[i])) {
            self->raise(ctx, std::move(*m));
            return;
        }
    }
} catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
}

// No exception may leave a function SQLite calls.
void SqlServerRules::toDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    try {
        static_cast<SqlServerRules*>(sqlite3_user_data(ctx))->convertDate(ctx, argv, false);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}
// Here an exception gives NULL instead of an error, as every other failure of the try form does.
void SqlServerRules::tryToDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    try {
        static_cast<SqlServerRules*>(sqlite3_user_data(ctx))->convertDate(ctx, argv, true);
    } catch (const std::exception&) {
        sqlite3_result_null(ctx);
    }
}

// CONVERT(datetime, x[, style]): a number is days since 1 January 1900; a text is read in the style's
// order, or in the session's when no style is given.
void SqlServerRules::convertDate(sqlite3_context* ctx, sqlite3_value** argv, bool tryOnly) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
    // A style of 0 means that none was given.
    const long long style = sqlite3_value_int64(argv[1]);
    const bool dateOnly = sqlite3_value_int64(argv[2]) != 0;
    std::optional<DateTime> d;
    std::optional<ServerMessage> failure;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        const double days = sqlite3_value_double(argv[0]);
        // A number counts days from 1900-01-01 and is rounded to whole seconds; for example 1.5 is
        // 129600 seconds, which is 1900-01-02 12:00:00. Values that are not finite or lie beyond
        // ±3e6 days give 8115.
        if (std::isfinite(days) && std::fabs(days) <= 3e6)
            d = DateTime::fromCivilOrThrow(1900, 1, 1)
                    .addSeconds(static_cast<int64_t>(std::llround(days * 86400.0)));
        else
            failure = ServerMessage{8115, 2, 16,
                                    "Arithmetic overflow error converting expression to data type datetime."};
    } else {
        const bool monthFirst =
            style == 0 ? monthFirst_ : (style == 1 || style == 101 || style == 10 || style == 110);
        const std::string text = trimWhiteSpace(textOf(argv[0]));
        d = dateIn(text, monthFirst);
        if (!d) failure = data::dialect::looksLikeNumericDate(text) ? outOfRangeDate() : notADate();
    }
    if (!d) {
        if (tryOnly) return sqlite3_result_null(ctx);
        // `raise` both fails the SQL call and keeps the message for the session.
        return raise(ctx, std::move(*failure));
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, because `iso` is a local that is gone after the
    // return.
    const std::string iso = (dateOnly ? d->date() : *d).toIso();
    sqlite3_result_text(ctx, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
}

std::optional<ServerMessage> SqlServerRules::checkComparisons(const std::string& tsql) {
    using data::dialect::Token;
    using data::dialect::TokenKind;
    std::vector<Token> toks;
    try {
        // A statement that cannot be tokenized is not checked here.
        toks = data::dialect::tokenize(tsql);
    } catch (...) {
        return std::nullopt; // the engine reports what it cannot read
    }
    // The int and bit columns of the tables the statement names, where no other of them has a column of
    // that name with another type.
    std::map<std::string, std::string> intColumns; // upper-case column -> type name
    std::set<std::string> otherColumns;
    std::set<size_t> seen;
    // Each word or quoted token that names a known table adds that table's columns once. A column
    // name also used with another type in any named table goes into otherColumns and is never
    // checked, because the operand could mean either column.
    for (const Token& t : toks) {
        if (t.kind != TokenKind::Word && t.kind != TokenKind::Quoted) continue;
        auto it = byName_.find(upperAscii(t.text));
        if (it == byName_.end() || !seen.insert(it->second).second) continue;
        for (const auto& c : tables_[it->second].columns) {
            if (c.kind == Kind::Integer || c.kind == Kind::Bit)
                intColumns.emplace(upperAscii(c.name), c.kind == Kind::Bit ? "bit" : c.typeName);
            else
                otherColumns.insert(upperAscii(c.name));
        }
    }
    if (intColumns.empty()) return std::nullopt;
    auto isName = [&](size_t i) {
        return i < toks.size() && (toks[i].kind == TokenKind::Word || toks[i].kind == TokenKind::Quoted);
    };
    auto punct = [&](size_t i, std::initializer_list<const char*> any) {
        if (i >= toks.size() || toks[i].kind != TokenKind::Punct) return false;
        for (const char* p : any)
            if (toks[i].text == p) return true;
        return false;
    };
    auto isComparison = [&](size_t i) {
        return punct(i, {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"});
    };
    auto isArithmetic = [&](size_t i) { return punct(i, {"+", "-", "*", "/", "%", "&", "|", "^"}); };
    // The int column a name token at i refers to (alone in its operand), or none.
    auto intColumnAt = [&](size_t i, bool leftOperand) -> const std::string* {
        if (!isName(i)) return nullptr;
        const std::string name = upperAscii(toks[i].text);
        auto it = intColumns.find(name);
        if (it == intColumns.end() || otherColumns.count(name)) return nullptr;
        if (leftOperand) {
            size_t start = i;
            while (start >= 2 && punct(start - 1, {"."}) && isName(start - 2))
                start -= 2;
            if (start > 0 && isArithmetic(start - 1)) return nullptr;
        } else if (punct(i + 1, {"."}) || isArithmetic(i + 1) || punct(i + 1, {"("})) {
            return nullptr;
        }
        return &it->second;
    };
    // Drops an N prefix and the outer quotes and turns each doubled quote back into one; for
    // example N'it''s' gives it's with `national` set.
    auto literal = [&](size_t i, bool& national) {
        std::string t = toks[i].text;
        national = !t.empty() && (t[0] == 'N' || t[0] == 'n');
        if (national) t.erase(0, 1);
        std::string out;
        for (size_t k = 1; k + 1 < t.size(); ++k) {
            out += t[k];
            if (t[k] == '\'' && k + 1 < t.size() - 1 && t[k + 1] == '\'') ++k;
        }
        return out;
    };
    auto check = [&](size_t lit, const std::string& type) -> std::optional<ServerMessage> {
        bool national = false;
        const std::string value = literal(lit, national);
        const bool fits = type == "bit" ? isBitText(value) : isIntegerText(value);
        if (fits) return std::nullopt;
        return conversionFailed(value, national, type);
    };
    // In `ID = 'abc'`, the string token has a comparison just before it and the name two tokens
    // back, which is read as a left operand. In `'abc' = ID`, the name two tokens after it is read
    // as a right operand. A literal next to arithmetic is skipped.
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind != TokenKind::String) continue;
        if (isArithmetic(i + 1) || (i > 0 && isArithmetic(i - 1))) continue;
        const std::string* type = nullptr;
        if (i >= 2 && isComparison(i - 1)) type = intColumnAt(i - 2, true);
        if (!type && isComparison(i + 1)) type = intColumnAt(i + 2, false);
        if (type)
            if (auto m = check(i, *type)) return m;
    }
    // col [NOT] IN ('a', 'b')
    for (size_t i = 0; i + 2 < toks.size(); ++i) {
        if (!data::dialect::isWord(toks[i], "IN") || !punct(i + 1, {"("})) continue;
        // When NOT is the first token (i is 1), i−2 wraps past the end, and the check that follows
        // skips it.
        size_t col = i >= 1 && data::dialect::isWord(toks[i - 1], "NOT") ? i - 2 : i - 1;
        if (i == 0 || col >= toks.size()) continue;
        const std::string* type = intColumnAt(col, true);
        if (!type) continue;
        // Every string literal up to the first ')' is checked against the column's type.
        for (size_t k = i + 2; k < toks.size() && !punct(k, {")"}); ++k)
            if (toks[k].kind == TokenKind::String)
                if (auto m = check(k, *type)) return m;
    }
    return std::nullopt;
}

} // namespace ocnp::tds

namespace ocnp::tds {

// Does nothing when there is no connection.
void SqlServerRules::readNames() {
    if (!db_) return;
    auto rows = [&](const std::string& q) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> r;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* t = sqlite3_column_text(st, i);
                    r.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
                }
                out.push_back(std::move(r));
            }
        sqlite3_finalize(st);
        return out;
    };
    // The main file, TEMP and every attached database (another database named in a statement).
    std::vector<std::string> schemas;
    std::string version;
    for (const auto& d : rows("PRAGMA database_list")) {
        schemas.push_back(d[1]);
        version += d[1] + "=" + std::to_string(schemaVersion(quoteName(d[1]).c_str())) + ";";
    }
    if (version == namesVersion_) return;
    namesVersion_ = version;
    objectNames_.clear();
    columnNames_.clear();
    for (const auto& schema : schemas) {
        const std::string s = quoteName(schema);
        // The server's own ocnp_srv_ objects are left out along with SQLite's internal ones.
        for (const auto& t : rows("SELECT name FROM " + s +
                                  ".sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE "
                                  "'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE 'ocnp\\_srv\\_%' ESCAPE '\\'")) {
            // The key is the upper-case name and the value holds every spelling, so the same name
            // written in two cases in two databases keeps both.
            objectNames_[upperAscii(t[0])].insert(t[0]);
            for (const auto& c : rows("PRAGMA " + s + ".table_info(" + quoteName(t[0]) + ")"))
                columnNames_[upperAscii(c[1])].insert(c[1]);
        }
    }
}

std::optional<ServerMessage> SqlServerRules::checkNameCase(const std::string& tsql) {
    using data::dialect::Token;
    using data::dialect::TokenKind;
    // Does nothing unless the database is case-sensitive and a connection is attached.
    if (!caseSensitive_ || !db_) return std::nullopt;
    std::vector<Token> toks;
    try {
        toks = data::dialect::tokenize(tsql);
    } catch (...) {
        return std::nullopt; // the engine reports what it cannot read
    }
    // A statement that makes an object names it as it likes.
    if (!toks.empty() && data::dialect::isWord(toks[0], "CREATE")) return std::nullopt;
    readNames();
    auto isName = [&](size_t i) {
        return i < toks.size() && (toks[i].kind == TokenKind::Word || toks[i].kind == TokenKind::Quoted);
    };
    auto punct = [&](size_t i, const char* p) {
        return i < toks.size() && toks[i].kind == TokenKind::Punct && toks[i].text == p;
    };
    // The names the statement gives itself (`expr AS Name`, `(...) AS T`): spelled as written there, they
    // are the statement's own, whatever objects share them ignoring case.
    std::set<std::string> aliases;
    // Aliases are kept as written, with case, so only their exact spelling is exempt.
    for (size_t i = 1; i < toks.size(); ++i)
        if (isName(i) && data::dialect::isWord(toks[i - 1], "AS")) aliases.insert(toks[i].text);
    for (size_t i = 0; i < toks.size(); ++i) {
        // A name followed by '(' is a function call and is not checked.
        if (!isName(i) || punct(i + 1, "(")) continue; // a function's name is no object's
        if (i > 0 && data::dialect::isWord(toks[i - 1], "AS")) continue;
        const std::string& written = toks[i].text;
        if (aliases.count(written)) continue;
        const std::string key = upperAscii(written);
        const auto object = objectNames_.find(key);
        const auto column = columnNames_.find(key);
        const bool isObject = object != objectNames_.end(), isColumn = column != columnNames_.end();
        if (!isObject && !isColumn) continue;
        // A name that matches an object or column ignoring case, but is not spelled exactly as any
        // of them, goes on to be reported.
        if ((isObject && object->second.count(written)) || (isColumn && column->second.count(written))) continue;
        // A table that qualifies a column (`name.column`) is no name the statement bound.
        if (isObject && punct(i + 1, ".") && isName(i + 2)) {
            std::string name = toks[i].text;
            for (size_t k = i; punct(k + 1, ".") && isName(k + 2); k += 2)
                name += "." + toks[k + 2].text;
            return ServerMessage{4104, 1, 16, "The multi-part identifier \"" + name + "\" could not be bound."};
        }
        // An object is named as written with its schema and database (`dbo.name`); a column alone.
        if (isObject || !isColumn) {
            size_t start = i;
            while (start >= 2 && punct(start - 1, ".") && isName(start - 2))
                start -= 2;
            std::string name;
            for (size_t k = start; k <= i; ++k)
                name += toks[k].text;
            return ServerMessage{208, 1, 16, "Invalid object name '" + name + "'."};
        }
        // A name that matches only a column, in another case, gives 207 with the spelling the
        // statement used.
        return ServerMessage{207, 1, 16, "Invalid column name '" + written + "'."};
    }
    return std::nullopt;
}

} // namespace ocnp::tds
