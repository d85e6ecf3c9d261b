/*
 * Implements the result set the connection hands out. attachResult either reads every row of an
 * engine cursor into a RowStore (buffered) or keeps the cursor and reads one row at a time
 * (streaming), registering with the connection so that the next statement first settles it into a
 * buffer. Field values go through Impl::value. For a lock other than read-only, open finds the one
 * table of a plain SELECT with a small tokenizer and traces columns and a key to it. Edits are
 * then turned into INSERT, UPDATE and DELETE statements that must touch exactly one row. All state
 * lives in Impl, which reset returns to closed.
 */
#include "data/client/Recordset.h"

#include "base/AsciiText.h"
#include "base/Steps.h"
#include "data/client/RowStore.h"

#include <algorithm>
#include <cctype>

namespace ocnp::data {

namespace {

// The source put on every DbException raised in this file.
const char* const kSource = "ADODB.Recordset";

// Each known error number gets its fixed Spanish text; any other number gets a generic text.
[[noreturn]] void raise(long number) {
    const char* text = "";
    switch (number) {
    case err::kObjectClosed:
        text = "No se permite realizar la operación si el objeto está cerrado.";
        break;
    case err::kObjectOpen:
        text = "No se permite realizar la operación si el objeto está abierto.";
        break;
    case err::kInvalidConnection:
        text =
            "No se puede usar la conexión para realizar esta operación. Está cerrada o no es válida en este "
            "contexto.";
        break;
    case err::kIllegalOperation:
        text = "No se permite realizar la operación en este contexto.";
        break;
    case err::kBofEof:
        text = "BOF o EOF es True, o el registro actual se eliminó. La operación solicitada requiere un "
               "registro "
               "actual.";
        break;
    case err::kItemNotFound:
        text =
            "No se encontró el elemento en la colección que corresponde con el nombre o el ordinal pedido.";
        break;
    case err::kRowNotFound:
        text = "No se encuentra la fila para actualizar: algunos valores pueden haber cambiado desde que se "
               "leyó.";
        break;
    default:
        text = "Error de la operación.";
        break;
    }
    throw DbException(number, text, kSource);
}

// Tokens of a statement, enough to tell a one-table SELECT and to find its table.
struct Token {
    // Quoted is a [name] or "name" identifier, Text a '...' literal, and Punct a single character.
    enum Kind { Word, Quoted, Text, Number, Punct } kind;
    std::string text;
};

// Whitespace and both comment forms produce no tokens. A doubled closing character stays inside
// its quoted token ('it''s' is one Text token), and an unclosed quote runs to the end. Operators
// of two characters become two Punct tokens.
std::vector<Token> tokenize(const std::string& s) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            // Stops at the newline, which the whitespace branch then skips.
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            // An unclosed block comment swallows the rest of the statement.
            i = e == std::string::npos ? n : e + 2;
        } else if (c == '[' || c == '"' || c == '\'') {
            const char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            while (j < n) {
                if (s[j] == close) {
                    if (j + 1 < n && s[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // min keeps an unclosed quote, where j reached n, from running past the end.
            size_t end = std::min(j + 1, n);
            out.push_back({c == '\'' ? Token::Text : Token::Quoted, s.substr(i, end - i)});
            i = end;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
                   static_cast<unsigned char>(c) >= 0x80) {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '@' ||
                             s[j] == '#' || s[j] == '$' || static_cast<unsigned char>(s[j]) >= 0x80))
                ++j;
            // Words may start with @, # or a byte from 0x80 up and may contain $ after the first
            // character, so variables, temporary tables and UTF-8 names are single tokens.
            out.push_back({Token::Word, s.substr(i, j - i)});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            // Letters and dots stay in the number, so "1.5e3" is one token, while "1e-3" splits at
            // the '-'.
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            out.push_back({Token::Number, s.substr(i, j - i)});
            i = j;
        } else {
            out.push_back({Token::Punct, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

bool isWord(const Token& t, const char* w) {
    return t.kind == Token::Word && equalNoCase(t.text, w);
}

// The table of a SELECT that reads one table and nothing else, as written in it ("AUX_ERR",
// "[dbo].[TA_CONFIGURACION]"); empty for joins, unions, groupings, DISTINCT and expression-only selects.
std::string singleTableOf(const std::string& sql) {
    const std::vector<Token> t = tokenize(sql);
    if (t.empty() || !isWord(t[0], "SELECT")) return "";
    // Looks for FROM at parenthesis depth 0 only, so a FROM inside a subquery in the select list
    // is passed over.
    size_t i = 1;
    int depth = 0;
    size_t from = 0;
    for (; i < t.size(); ++i) {
        if (t[i].kind == Token::Punct && t[i].text == "(")
            ++depth;
        else if (t[i].kind == Token::Punct && t[i].text == ")")
            --depth;
        else if (depth == 0 && (isWord(t[i], "DISTINCT") || isWord(t[i], "INTO")))
            return "";
        else if (depth == 0 && isWord(t[i], "FROM")) {
            from = i;
            break;
        }
    }
    // SELECT is token 0, so a FROM that was found is never at 0; zero here means none was found.
    if (!from) return "";
    i = from + 1;
    std::string name;
    // Parts alternate with dots: "[dbo].[T]" is Quoted, Punct ".", Quoted, joined as written. A
    // FROM followed by "(" gives an empty name, and a name ending in a dot leaves expectPart true;
    // both give "".
    bool expectPart = true;
    while (i < t.size()) {
        const Token& k = t[i];
        if (expectPart && (k.kind == Token::Word || k.kind == Token::Quoted)) {
            name += k.text;
            expectPart = false;
            ++i;
        } else if (k.kind == Token::Punct && k.text == ".") {
            name += ".";
            expectPart = true;
            ++i;
        } else
            break;
    }
    if (name.empty() || expectPart) return "";
    static const char* const clauseWords[] = {"WHERE",  "ORDER", "WITH",  "OPTION", "FOR",      "GROUP",
                                              "HAVING", "UNION", "JOIN",  "INNER",  "LEFT",     "RIGHT",
                                              "CROSS",  "FULL",  "OUTER", "EXCEPT", "INTERSECT"};
    auto isClause = [&](const Token& k) {
        for (const char* w : clauseWords)
            if (isWord(k, w)) return true;
        return false;
    };
    // An alias.
    if (i < t.size() && isWord(t[i], "AS")) ++i;
    // A word right after the name is taken as an alias unless it is a clause word, so "FROM T
    // WHERE ..." leaves WHERE for the scan below.
    if (i < t.size() && (t[i].kind == Token::Word || t[i].kind == Token::Quoted) && !isClause(t[i])) ++i;
    // The rest of the statement, outside parentheses, must not bring another table or a grouping.
    static const char* const otherTables[] = {"JOIN",      "UNION", "GROUP", "HAVING", "EXCEPT",
                                              "INTERSECT", "APPLY", "CROSS", "INNER",  "LEFT",
                                              "RIGHT",     "FULL",  "OUTER"};
    depth = 0;
    // A comma at depth 0 is a second table. A semicolon ends the scan, so statements after the
    // first in a batch are not checked.
    for (; i < t.size(); ++i) {
        if (t[i].kind == Token::Punct) {
            if (t[i].text == "(")
                ++depth;
            else if (t[i].text == ")")
                --depth;
            else if (depth == 0 && t[i].text == ",")
                return "";
            else if (depth == 0 && t[i].text == ";")
                break;
            continue;
        }
        // Words inside parentheses are skipped, so a subquery in the WHERE may join freely.
        if (depth != 0) continue;
        for (const char* w : otherTables)
            if (isWord(t[i], w)) return "";
    }
    return name;
}

// The last part of a written name without its quotes ("[dbo].[T]" -> "T").
std::string lastPart(const std::string& name) {
    // Takes the text after the last dot, then drops its first and last characters when it starts
    // with [ or ". Example: "dbo.T" and "[dbo].[T]" both give "T".
    std::string part = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    if (part.size() >= 2 && (part.front() == '[' || part.front() == '"'))
        part = part.substr(1, part.size() - 2);
    return part;
}

// Leaves as is a name that starts with a letter or _ and holds only letters, digits and _. Any
// other name is bracketed with each ] doubled. Example: "Fecha Alta" gives "[Fecha Alta]", "a]b"
// gives "[a]]b]".
std::string quoteColumn(const std::string& name) {
    bool plain = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
    if (plain) return name;
    std::string out = "[";
    for (char c : name) {
        if (c == ']') out += ']';
        out += c;
    }
    return out + "]";
}

// Columns of these types are never compared in the WHERE that rowCriteria builds.
bool isLongType(int adoType) {
    return adoType == adtype::kLongVarChar || adoType == adtype::kLongVarWChar ||
           adoType == adtype::kLongVarBinary || adoType == adtype::kVarBinary || adoType == adtype::kBinary;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "añ", three bytes, counts
// 2.
long utf8Length(const std::string& s) {
    long n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace

struct Recordset::Impl {
    bool open = false;
    // Held shared, so the connection lives as long as the recordset that may still settle or write
    // through it.
    ConnectionPtr conn;
    std::vector<ColumnInfo> cols;
    // Names lowered once at attach, for lookups by name.
    std::vector<std::string> lowerNames;

    // Streaming: values come straight from the engine's cursor.
    std::unique_ptr<EngineCursor> cursor;
    bool streaming = false;
    // Whether the cursor stands on a row; false means end of file in streaming mode.
    bool onRow = false;
    bool movedPastFirst = false; // rows before the current one are gone

    // Buffered.
    RowStore rows;
    // Index of the current row; rows.size() means end of file.
    size_t pos = 0;
    bool bof = true;

    // Changes.
    bool updatable = false;
    // The table as written in the SELECT; generated statements use it verbatim.
    std::string table;
    int editMode = kEditNone;
    // pending and changed are sized to the columns at startEdit; only entries marked in changed
    // are written.
    std::vector<Variant> pending;
    std::vector<bool> changed;
    // Position and bof before addNew, restored by cancelUpdate.
    size_t savedPos = 0;
    bool savedBof = false;

    bool eof() const {
        if (streaming) return !onRow;
        // During addNew the new row is current, so there is no end of file even past the last
        // stored row.
        if (editMode == kEditAdd) return false;
        return pos >= rows.size();
    }

    // Skips rows marked deleted; gives rows.size() when no live row follows.
    size_t firstLive(size_t from) const {
        while (from < rows.size() && rows.deleted(from))
            ++from;
        return from;
    }

    bool anyLive() const { return firstLive(0) < rows.size(); }

    void requireOpen() const {
        if (!open) raise(err::kObjectClosed);
    }

    void requireCurrent() const {
        // An added row is always current; otherwise the buffered position must hold a row not
        // marked deleted.
        if (streaming ? !onRow : (editMode != kEditAdd && (pos >= rows.size() || rows.deleted(pos))))
            raise(err::kBofEof);
    }

    Variant value(size_t i) const {
        requireOpen();
        // Streaming results are never updatable (open buffers whenever changes are wanted), so no
        // edit needs checking here.
        if (streaming) {
            if (!onRow) raise(err::kBofEof);
            return cursor->value(i);
        }
        // Values set during an edit win; an added row's unset columns read as null because it has
        // no stored values yet.
        if (editMode != kEditNone && changed[i]) return pending[i];
        if (editMode == kEditAdd) return Variant::null();
        requireCurrent();
        return rows.value(pos, i);
    }

    // A driver that does not name each column's table (FreeTDS leaves it empty) gets it from the statement,
    // which reads one table: a column named as one of the table's columns is that column. The key comes
    // from the catalog when the driver did not mark it.
    void traceColumnsToTable() {
        // SQL Server itself names the table of text and image columns only.
        const std::string base = lastPart(table);
        const bool untraced =
            std::any_of(cols.begin(), cols.end(), [](const ColumnInfo& c) { return c.baseTable.empty(); });
        if (untraced) {
            // The catalog is asked for the columns of the table's bare last name; openSchema keeps
            // only rows of that table name.
            auto schema = conn->openSchema(kSchemaColumns, {Variant(), Variant(), Variant(base), Variant()});
            std::vector<std::string> names;
            for (; !schema->eof(); schema->moveNext())
                names.push_back(schema->field("COLUMN_NAME").value().toString());
            // A catalog column already mapped by the driver or by this loop is not given to a
            // second result column, so no two columns map to the same base column.
            auto claimed = [&](const std::string& n) {
                return std::any_of(cols.begin(), cols.end(), [&](const ColumnInfo& c) {
                    return !c.baseTable.empty() &&
                           equalNoCase(c.baseColumn.empty() ? c.name : c.baseColumn, n);
                });
            };
            for (auto& c : cols) {
                if (!c.baseTable.empty()) continue;
                auto it = std::find_if(names.begin(), names.end(),
                                       [&](const std::string& n) { return equalNoCase(n, c.name); });
                if (it == names.end() || claimed(*it)) continue;
                c.baseTable = base;
                c.baseColumn = *it;
            }
        }
        // A key the driver marked is kept; only without one is the engine asked for the table's
        // key.
        if (std::any_of(cols.begin(), cols.end(), [](const ColumnInfo& c) { return c.keyColumn; })) return;
        const std::vector<std::string> key =
            conn->call([&](EngineConnection& e) { return e.keyColumns(table); });
        // Only a key the result holds whole identifies its rows.
        std::vector<size_t> at;
        for (const auto& k : key) {
            auto it = std::find_if(cols.begin(), cols.end(), [&](const ColumnInfo& c) {
                return !c.baseTable.empty() && equalNoCase(c.baseColumn.empty() ? c.name : c.baseColumn, k);
            });
            // If any key column is missing from the result, none is marked, and rowCriteria
            // compares every comparable value instead.
            if (it == cols.end()) return;
            at.push_back(static_cast<size_t>(it - cols.begin()));
        }
        for (size_t i : at)
            cols[i].keyColumn = true;
    }

    // Runs a generated UPDATE or DELETE whose WHERE is `where` so that it changes exactly one row: the
    // statement itself changes nothing unless one row alone matches. Raises kRowNotFound when none does and
    // kRowNotUnique when several do.
    void changeOneRow(const ConnectionPtr& c, const std::string& head, const std::vector<Variant>& headParams,
                      const std::string& where, const std::vector<Variant>& whereParams) const {
        std::vector<Variant> all = headParams;
        all.insert(all.end(), whereParams.begin(), whereParams.end());
        // whereParams go in twice because the WHERE appears twice. Example: "UPDATE T SET a = ?
        // WHERE k = ? AND (SELECT COUNT(*) FROM T WHERE k = ?) = 1" takes a's value, then k's
        // value twice.
        all.insert(all.end(), whereParams.begin(), whereParams.end());
        const std::string sql =
            head + " WHERE " + where + " AND (SELECT COUNT(*) FROM " + table + " WHERE " + where + ") = 1";
        if (c->changeRows(sql, all) == 1) return;
        // Nothing changed: say why.
        const long long n =
            c->scalarWithParams("SELECT COUNT(*) FROM " + table + " WHERE " + where, whereParams).toLong();
        if (n <= 1) raise(err::kRowNotFound);
        throw DbException(err::kRowNotUnique,
                          "No se puede identificar la fila: " + std::to_string(n) +
                              " filas tienen los mismos valores. No se cambió ninguna.",
                          kSource);
    }

    ConnectionPtr liveConnection() const {
        // Raised when the recordset has no connection or its connection has closed since the open.
        if (!conn || conn->state() != kStateOpen) raise(err::kInvalidConnection);
        return conn;
    }

    // The name of column i in statements on the base table.
    std::string columnName(size_t i) const {
        const ColumnInfo& c = cols[i];
        // The base column name is used only when its table matches the statement's table by last
        // part; otherwise the result's own name, possibly an alias, is used.
        if (!c.baseColumn.empty() && equalNoCase(c.baseTable, lastPart(table)))
            return quoteColumn(c.baseColumn);
        return quoteColumn(c.name);
    }

    // WHERE that finds the current row again: its key, or, without one, every comparable original value;
    // with `alsoChanged`, the original values of the changed columns too (someone else may have changed
    // them).
    std::string rowCriteria(const std::vector<Variant>& original, bool alsoChanged,
                            std::vector<Variant>& params) const {
        // Columns not traced to the table, and long or binary columns, are never compared. A null
        // original becomes IS NULL, since "= ?" never matches null. Example: key k = 5, changed
        // column a read as 'x', alsoChanged: "k = ? AND a = ?" with 5 and 'x'.
        bool hasKey = std::any_of(cols.begin(), cols.end(), [](const ColumnInfo& c) { return c.keyColumn; });
        std::string where;
        for (size_t i = 0; i < cols.size(); ++i) {
            const ColumnInfo& c = cols[i];
            if (c.baseTable.empty() || isLongType(c.adoType)) continue;
            bool use = hasKey ? (c.keyColumn || (alsoChanged && changed[i])) : true;
            if (!use) continue;
            if (!where.empty()) where += " AND ";
            if (original[i].isNull() || original[i].isEmpty())
                where += columnName(i) + " IS NULL";
            else {
                where += columnName(i) + " = ?";
                params.push_back(original[i]);
            }
        }
        return where;
    }

    // Only the columns set during addNew go into the INSERT; with none, the row takes DEFAULT
    // VALUES.
    void insertRow() {
        ConnectionPtr c = liveConnection();
        std::string names, marks;
        std::vector<Variant> params;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (!changed[i]) continue;
            if (!names.empty()) {
                names += ", ";
                marks += ", ";
            }
            names += columnName(i);
            marks += "?";
            params.push_back(pending[i]);
        }
        std::string sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                        : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
        // When an auto-increment column was left unset, insertWithIdentity runs the insert and
        // returns the generated value; that one value fills every unset auto-increment column of
        // the local row.
        bool readsIdentity = false;
        for (size_t i = 0; i < cols.size(); ++i)
            readsIdentity = readsIdentity || (cols[i].autoIncrement && !changed[i]);
        Variant identity = Variant::null();
        if (readsIdentity)
            identity = c->call(
                [&](EngineConnection& e) { return e.insertWithIdentity(sql, params, c->commandTimeout); });
        else
            c->executeWithParams(sql, params);
        // The new row is appended from the values sent, not read back, so other server defaults
        // show as null until the set is reopened.
        std::vector<Variant> row(cols.size(), Variant::null());
        for (size_t i = 0; i < cols.size(); ++i) {
            if (changed[i])
                row[i] = pending[i];
            else if (cols[i].autoIncrement)
                row[i] = identity;
        }
        rows.append(row);
        // The inserted row becomes current, which also clears bof.
        pos = rows.size() - 1;
        bof = false;
    }

    void updateRow() {
        ConnectionPtr c = liveConnection();
        std::string sets;
        std::vector<Variant> params;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (!changed[i]) continue;
            if (!sets.empty()) sets += ", ";
            sets += columnName(i) + " = ?";
            params.push_back(pending[i]);
        }
        // With nothing changed, no statement runs and the row stays as read.
        if (sets.empty()) return;
        std::vector<Variant> whereParams;
        std::vector<Variant> row = rows.values(pos);
        // The criteria use the row as read, before the changes, so the update fails if someone
        // else changed a changed column since (alsoChanged).
        std::string where = rowCriteria(row, true, whereParams);
        if (where.empty()) raise(err::kIllegalOperation); // nothing identifies the row: never touch them all
        changeOneRow(c, "UPDATE " + table + " SET " + sets, params, where, whereParams);
        for (size_t i = 0; i < cols.size(); ++i)
            if (changed[i]) row[i] = pending[i];
        // The stored row changes only after changeOneRow has succeeded; on a throw it keeps the
        // values read.
        rows.replace(pos, row);
    }

    // The edit state is cleared only after insertRow or updateRow returns; a throw leaves the edit
    // and its values pending for another update or a cancelUpdate.
    void finishEdit() {
        if (editMode == kEditAdd)
            insertRow();
        else if (editMode == kEditInProgress)
            updateRow();
        editMode = kEditNone;
        pending.clear();
        changed.clear();
    }

    void startEdit(int mode) {
        editMode = mode;
        pending.assign(cols.size(), Variant::null());
        changed.assign(cols.size(), false);
    }

    void reset() {
        cursor.reset();
        streaming = onRow = movedPastFirst = false;
        rows.reset(0);
        pos = 0;
        bof = true;
        updatable = false;
        table.clear();
        editMode = kEditNone;
        pending.clear();
        changed.clear();
        cols.clear();
        lowerNames.clear();
        conn.reset();
        open = false;
    }
};

// ---------------------------------------------------------------------------------------------------

const std::string& Field::name() const {
    return owner_->d_->cols[index_].name;
}
int Field::type() const {
    return owner_->d_->cols[index_].adoType;
}
long Field::definedSize() const {
    return owner_->d_->cols[index_].definedSize;
}

// Null or empty gives 0. Binary text counts bytes and other text counts UTF-8 characters. A bigint
// counts 8 and other integers 4, a boolean 2, and any other value 8.
long Field::actualSize() const {
    Variant v = value();
    const auto& st = v.storage();
    if (v.isNull() || v.isEmpty()) return 0;
    if (auto s = std::get_if<std::string>(&st)) {
        int t = type();
        return (t == adtype::kLongVarBinary || t == adtype::kVarBinary || t == adtype::kBinary)
                   ? static_cast<long>(s->size())
                   : utf8Length(*s);
    }
    if (std::holds_alternative<int64_t>(st)) return type() == adtype::kBigInt ? 8 : 4;
    if (std::holds_alternative<bool>(st)) return 2;
    return 8;
}

Variant Field::value() const {
    return owner_->d_->value(index_);
}

// The first set on a current row starts an edit; later sets join it until update, moveNext,
// moveFirst or addNew saves it, or cancelUpdate drops it. Columns not traced to the table cannot
// be set.
void Field::setValue(const Variant& v) {
    auto& d = *owner_->d_;
    d.requireOpen();
    if (!d.updatable || d.cols[index_].baseTable.empty()) raise(err::kIllegalOperation);
    if (d.editMode == kEditNone) {
        d.requireCurrent();
        d.startEdit(kEditInProgress);
    }
    d.pending[index_] = v;
    d.changed[index_] = true;
}

// ---------------------------------------------------------------------------------------------------

std::shared_ptr<Recordset> Recordset::create() {
    return std::shared_ptr<Recordset>(new Recordset());
}

Recordset::~Recordset() = default;

void Recordset::open(const std::string& source, const ConnectionPtr& conn, int cursorTypeArg, int lockTypeArg,
                     long) {
    if (d_ && d_->open) raise(err::kObjectOpen);
    if (!conn || conn->state() != kStateOpen) raise(err::kInvalidConnection);
    cursorType = cursorTypeArg;
    lockType = lockTypeArg;
    // Any lock but read-only asks for an updatable set; that always forces buffering below.
    const bool wantsChanges = lockTypeArg != kLockReadOnly;
    // A client-side cursor reads every row at the open, as the client library does: a failed read or a lost
    // link surfaces here, where the open's own error handling is. Server-side forward-only reads stream.
    const bool buffered =
        wantsChanges || cursorTypeArg != kOpenForwardOnly || conn->cursorLocation == kUseClient;
    auto self = shared_from_this();
    conn->call([&](EngineConnection& e) {
        long n = 0;
        auto cursor = e.execute(source, n, conn->commandTimeout);
        // A statement that returns no rows gives no cursor and leaves the recordset closed.
        if (cursor) attachResult(conn, std::move(cursor), buffered);
    });
    // Only an open result that wants changes goes on to be traced to a table.
    if (!d_ || !d_->open || !wantsChanges) return;
    d_->table = singleTableOf(source);
    // A statement that is not a one-table SELECT leaves updatable false, so every change raises
    // kIllegalOperation.
    if (d_->table.empty()) return;
    d_->traceColumnsToTable();
    // Updatable when at least one column was traced to the table.
    d_->updatable = std::any_of(d_->cols.begin(), d_->cols.end(),
                                [](const ColumnInfo& c) { return !c.baseTable.empty(); });
}

void Recordset::attachResult(const ConnectionPtr& conn, std::unique_ptr<EngineCursor> cursor, bool buffered) {
    if (!d_) d_ = std::make_unique<Impl>();
    auto& d = *d_;
    // Clears any earlier result, so the same Impl can take a new one.
    d.reset();
    d.conn = conn;
    d.cols = cursor->columns();
    for (const auto& c : d.cols)
        d.lowerNames.push_back(lowerAscii(c.name));
    d.open = true;
    if (buffered) {
        cleanUpOnError(
            [&] {
                d.rows.reset(d.cols.size());
                std::vector<Variant> row(d.cols.size());
                while (cursor->fetch()) {
                    for (size_t i = 0; i < d.cols.size(); ++i)
                        row[i] = cursor->value(i);
                    d.rows.append(row);
                }
            },
            [&] { d.reset(); }); // a read that failed part-way opens nothing
        d.pos = 0;
        // bof is true only for a set with no rows.
        d.bof = d.rows.size() == 0;
        return;
    }
    d.cursor = std::move(cursor);
    d.streaming = true;
    // The first row is fetched at once, so bof and eof are known right after the open.
    d.onRow = d.cursor->fetch();
    d.bof = !d.onRow;
    if (!d.onRow) {
        d.cursor.reset(); // nothing more to read: the engine may reuse its statement
        return;
    }
    // Registered only while rows remain, so the connection buffers them before the next statement
    // uses the engine.
    if (conn) conn->registerStreaming(shared_from_this());
}

// Reads the current row and every one after it into a buffer, then switches to buffered mode at
// position 0. Rows already passed are gone, so the current row becomes the first; movedPastFirst
// stays set, so moveFirst still raises.
void Recordset::settle() {
    if (!d_ || !d_->streaming) return;
    auto& d = *d_;
    RowStore rows;
    rows.reset(d.cols.size());
    if (d.onRow) {
        std::vector<Variant> row(d.cols.size());
        do {
            for (size_t i = 0; i < d.cols.size(); ++i)
                row[i] = d.cursor->value(i);
            rows.append(row);
        } while (d.cursor->fetch());
    }
    d.cursor.reset();
    d.streaming = false;
    d.onRow = false;
    d.rows = std::move(rows);
    d.pos = 0;
}

void Recordset::keepRowsWhere(
    const std::function<bool(const std::vector<ColumnInfo>&, const std::vector<Variant>&)>& keep) {
    if (!d_ || !d_->open) return;
    // Settles first, so the filter sees every row and not only those still to stream.
    settle();
    auto& d = *d_;
    d.rows.keepRowsWhere([&](const std::vector<Variant>& values) { return keep(d.cols, values); });
    // Moves to the first row kept; bof is set when none is kept.
    d.pos = d.firstLive(0);
    d.bof = !d.anyLive();
}

void Recordset::close() {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    // As the client library does: a pending change must be saved or cancelled first.
    if (d_->editMode != kEditNone) raise(err::kIllegalOperation);
    d_->reset();
}

int Recordset::state() const {
    return d_ && d_->open ? kStateOpen : kStateClosed;
}

bool Recordset::bof() const {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    // An added row makes bof false even on an empty set.
    return d_->bof && d_->editMode != kEditAdd;
}

bool Recordset::eof() const {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    return d_->eof();
}

void Recordset::moveNext() {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    auto& d = *d_;
    if (d.streaming) {
        if (!d.onRow) raise(err::kBofEof);
        // From here on, the rows before the current one cannot be read again.
        d.movedPastFirst = true;
        d.onRow = d.cursor->fetch();
        // Released at the end, as in attachResult, so the engine may reuse its statement.
        if (!d.onRow) d.cursor.reset();
        return;
    }
    // A pending edit is saved instead of the end-of-file check, so moving during addNew saves the
    // new row, which is now last, and moves past it.
    if (d.editMode != kEditNone)
        d.finishEdit(); // moving saves the row being changed
    else if (d.eof())
        raise(err::kBofEof);
    d.pos = d.firstLive(d.pos + 1);
    // bof is set only when no live row is left; passing the last row of a non-empty set leaves bof
    // as it was.
    if (d.pos >= d.rows.size() && !d.anyLive()) d.bof = true;
}

void Recordset::moveFirst() {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    auto& d = *d_;
    // A streaming set may move to its first row only while it is still on it; once it has moved
    // on, kIllegalOperation is raised.
    if (d.streaming || d.movedPastFirst) {
        if (d.movedPastFirst) raise(err::kIllegalOperation);
        return; // still on the first row
    }
    if (d.editMode != kEditNone) d.finishEdit();
    d.pos = d.firstLive(0);
    d.bof = !d.anyLive();
}

long Recordset::recordCount() const {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    // -1 while streaming, since the rows ahead are not read yet.
    if (d_->streaming) return -1;
    return static_cast<long>([&] {
        size_t live = 0;
        // Rows marked deleted are not counted.
        for (size_t r = 0; r < d_->rows.size(); ++r)
            live += d_->rows.deleted(r) ? 0 : 1;
        return live;
    }());
}

size_t Recordset::fieldCount() const {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    return d_->cols.size();
}

Field Recordset::field(size_t index) {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    if (index >= d_->cols.size()) raise(err::kItemNotFound);
    return Field(this, index);
}

// An ASCII case-insensitive match against the names lowered at attach; among duplicate names the
// first wins.
Field Recordset::field(const std::string& name) {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    const auto& names = d_->lowerNames;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        // The length test first keeps the comparison within both strings.
        if (n.size() != name.size()) continue;
        size_t k = 0;
        while (k < n.size() && n[k] == lowerAscii(name[k]))
            ++k;
        if (k == n.size()) return Field(this, i);
    }
    raise(err::kItemNotFound);
}

const std::vector<ColumnInfo>& Recordset::columns() const {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    return d_->cols;
}

void Recordset::addNew() {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    auto& d = *d_;
    if (!d.updatable) raise(err::kIllegalOperation);
    // A pending edit or addition is saved before the new row starts.
    if (d.editMode != kEditNone) d.finishEdit();
    d.savedPos = d.pos;
    d.savedBof = d.bof;
    d.startEdit(kEditAdd);
}

void Recordset::update() {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    auto& d = *d_;
    if (!d.updatable) raise(err::kIllegalOperation);
    d.finishEdit(); // on failure the change stays pending, as the client library leaves it
}

void Recordset::cancelUpdate() {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    auto& d = *d_;
    // Cancelling an addNew goes back to the row that was current before it; cancelling an edit
    // keeps the position.
    if (d.editMode == kEditAdd) {
        d.pos = d.savedPos;
        d.bof = d.savedBof;
    }
    d.editMode = kEditNone;
    d.pending.clear();
    d.changed.clear();
}

void Recordset::deleteRow() {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    auto& d = *d_;
    if (!d.updatable) raise(err::kIllegalOperation);
    if (d.editMode == kEditAdd) {
        // A row being added is only discarded; nothing is sent to the database.
        cancelUpdate();
        return;
    }
    // An edit in progress is discarded, not saved, before the delete.
    d.editMode = kEditNone;
    d.requireCurrent();
    ConnectionPtr c = d.liveConnection();
    std::vector<Variant> params;
    d.changed.assign(d.cols.size(), false);
    // The criteria compare the key, or every comparable value, of the row as stored.
    std::string where = d.rowCriteria(d.rows.values(d.pos), false, params);
    d.changed.clear();
    if (where.empty()) raise(err::kIllegalOperation); // nothing identifies the row: never delete them all
    // The DELETE has no parameters of its own; changeOneRow deletes only when one row alone
    // matches.
    d.changeOneRow(c, "DELETE FROM " + d.table, {}, where, params);
    d.rows.markDeleted(d.pos); // stays current until the next move
}

int Recordset::editMode() const {
    if (!d_ || !d_->open) raise(err::kObjectClosed);
    return d_->editMode;
}

} // namespace ocnp::data
