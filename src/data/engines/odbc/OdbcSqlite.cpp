// The SQLite3 ODBC driver, which the tests use to run the ODBC engine on database files: statements go
// through the same T-SQL translator as the embedded engine, with our SQL Server functions registered on the
// driver's connections; one file is one database, and database D of a four-part name is D.db beside it.
#include "base/AsciiText.h"
#include "base/FilePath.h"
#include "data/dialect/TsqlToSqlite.h"
#include "data/engines/Engine.h"
#include "data/engines/odbc/OdbcDriver.h"

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <mutex>

namespace ocnp::data::odbc {

namespace {

// The driver shares this process's SQLite library, so an auto-extension reaches the connections it opens.
thread_local bool openingSqliteDriver = false;

int prepareSqliteConnection(sqlite3* db, const char** /*errMsg*/,
                            const struct sqlite3_api_routines* /*api*/) {
    if (openingSqliteDriver) dialect::registerFunctions(db);
    return SQLITE_OK;
}

void installSqliteHook() {
    static std::once_flag once;
    std::call_once(once,
                   [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&prepareSqliteConnection)); });
}

// A trigger's message as the driver words it ("[SQLite]text (19)"), without the driver's tag and number.
std::string raisedMessage(const std::string& said) {
    std::string text = withoutDriverTags(said);
    const std::string code = " (19)";
    if (text.size() >= code.size() && text.compare(text.size() - code.size(), code.size(), code) == 0)
        text.resize(text.size() - code.size());
    return text;
}

class SqliteDriver : public Driver {
public:
    SqliteDriver(const ConnectionString& cs, std::string source) : cs_(cs), source_(std::move(source)) {
        const std::filesystem::path file = filePath(cs.getOr({"Database", "DBQ"}, ""));
        folder_ = pathText(file.parent_path());
        database_ = pathText(file.stem());
    }

    std::string connectText(const std::string& text) const override {
        // Opening never creates a database, as with a server.
        if (cs_.get({"NoCreat"})) return text;
        return text + (text.empty() || text.back() == ';' ? "" : ";") + "NoCreat=1;";
    }
    void beforeConnect() override {
        installSqliteHook();
        openingSqliteDriver = true;
    }
    void afterConnect() override { openingSqliteDriver = false; }

    void explainOpenFailure(std::vector<ErrorRecord>& records, const std::string& source) const override {
        mapNatives(records);
        // A database file that is not there: the answer a server gives for an unknown database.
        const std::string file = cs_.getOr({"Database", "DBQ"}, "");
        std::error_code ec;
        if (!file.empty() && !std::filesystem::exists(filePath(file), ec)) {
            records.insert(records.begin(),
                           ErrorRecord{err::kUnspecified,
                                       "No se puede abrir la base de datos \"" + file +
                                           "\" solicitada por el inicio de sesión. El archivo no existe.",
                                       source, "42000", err::kNativeCannotOpenDatabase});
        }
    }

    // A database file of this machine: its failures read as the embedded engine's do.
    EngineKind engineKind() const override { return EngineKind::Embedded; }

    // The driver has no wide entry points: text goes as UTF-8 through the narrow calls.
    bool wideCalls() const override { return false; }

    // Foreign keys are enforced as a server enforces them.
    std::vector<std::string> sessionSetup() const override { return {"PRAGMA foreign_keys = ON"}; }

    void mapNatives(std::vector<ErrorRecord>& records) const override {
        mapByState(records);
        for (auto& r : records) {
            if (r.sqlState != "HY000") continue;
            // The driver reports everything as HY000 with SQLite's own message.
            const std::string msg = lowerAscii(r.description);
            auto has = [&](const char* w) { return msg.find(w) != std::string::npos; };
            if (has("no such table")) {
                r.nativeError = err::kNativeInvalidObject, r.sqlState = "42S02";
            } else if (has("no such column")) {
                r.nativeError = err::kNativeInvalidColumn, r.sqlState = "42S22";
            } else if (has("unique constraint") || has("not unique") || has("primary key must be unique")) {
                r.nativeError = err::kNativeDuplicateKey, r.sqlState = "23000";
            } else if (has("not null constraint")) {
                r.nativeError = err::kNativeNullNotAllowed, r.sqlState = "23000";
            } else if (has("constraint")) {
                r.nativeError = err::kNativeConstraint, r.sqlState = "23000";
            } else if (has("syntax error")) {
                r.nativeError = err::kNativeSyntax, r.sqlState = "42000";
            } else if (has("database is locked") || has("table is locked")) {
                r.nativeError = 1222, r.sqlState = "HYT00";
            } else if (has("readonly database")) {
                r.nativeError = 3906;
            } else if (has("disk is full")) {
                r.nativeError = 1105;
            } else if (has("malformed") || has("not a database")) {
                r.nativeError = 824;
            } else if (r.nativeError == 19) {
                // SQLITE_CONSTRAINT naming no constraint: a trigger's RAISE, whose message is the site's own
                // for the operator, shown as it is (as the embedded engine shows it).
                r.nativeError = err::kNativeConstraint, r.sqlState = "23000";
                r.description = raisedMessage(r.description);
            }
        }
    }

    // Statements go through the T-SQL translation, which reads SCOPE_IDENTITY() as SQLite's own.
    std::string insertedIdentityQuery() const override { return "SELECT SCOPE_IDENTITY() AS Id"; }

    std::vector<std::string> prepare(const std::string& sql,
                                     const std::function<void(const std::string&)>& run) override {
        dialect::TranslationContext ctx;
        ctx.currentDatabase = database_;
        ctx.attachDatabase = [&](const std::string& db) { return attach(db, run); };
        return dialect::translate(sql, ctx).statements;
    }

    // The driver answers 0 for statements that change no rows by nature (CREATE, DROP...); a server answers
    // "unknown" (-1), which is what callers expect.
    bool countsRows(const std::string& text) const override {
        size_t i = text.find_first_not_of(" \t\r\n(");
        if (i == std::string::npos) return false;
        size_t e = i;
        while (e < text.size() && std::isalpha(static_cast<unsigned char>(text[e])))
            ++e;
        const std::string word = lowerAscii(text.substr(i, e - i));
        return word == "insert" || word == "update" || word == "delete" || word == "replace" ||
               word == "with";
    }

    // The driver reports most declared types as text but names them: the declared name decides, as it does
    // in the embedded engine. A decimal's scale is then unknown.
    std::optional<ColumnType> declaredType(short sqlType, const std::string& typeName) const override {
        (void)sqlType;
        const std::string t = upperAscii(typeName);
        auto starts = [&](const char* p) { return t.rfind(p, 0) == 0; };
        if (t.find("MONEY") != std::string::npos) return ColumnType{adtype::kCurrency, {ReadAs::Decimal, 4}};
        if (starts("DECIMAL") || starts("NUMERIC"))
            return ColumnType{adtype::kNumeric, {ReadAs::Decimal, -1}};
        if (starts("BIGINT")) return ColumnType{adtype::kBigInt, {ReadAs::Integer}};
        if (starts("BIT") || starts("BOOL")) return ColumnType{adtype::kBoolean, {ReadAs::Boolean}};
        if (starts("INT") || starts("SMALLINT") || starts("TINYINT"))
            return ColumnType{adtype::kInteger, {ReadAs::Integer}};
        if (starts("FLOAT") || starts("REAL") || starts("DOUBLE"))
            return ColumnType{adtype::kDouble, {ReadAs::Double}};
        if (starts("DATE") || starts("SMALLDATETIME")) return ColumnType{adtype::kDate, {ReadAs::Date}};
        if (t.find("(MAX)") != std::string::npos || starts("TEXT") || starts("NTEXT"))
            return ColumnType{adtype::kLongVarWChar, {ReadAs::Text}};
        if (starts("NCHAR") || starts("NVARCHAR")) return ColumnType{adtype::kVarWChar, {ReadAs::Text}};
        if (starts("CHAR") || starts("VARCHAR")) return ColumnType{adtype::kVarChar, {ReadAs::Text}};
        if (starts("BLOB") || starts("IMAGE") || starts("VARBINARY") || starts("BINARY"))
            return ColumnType{adtype::kLongVarBinary, {ReadAs::Binary}};
        return std::nullopt;
    }

    // Stored as the embedded engine stores dates.
    std::optional<std::string> dateParameterText(const DateTime& date) const override { return date.toIso(); }

    std::optional<std::string> soleCatalog() const override { return database_; }
    bool hiddenTable(const std::string& name) const override {
        return lowerAscii(name).rfind("sqlite_", 0) == 0;
    }
    std::string currentDatabase(const std::string& reported) const override {
        return reported.empty() || reported == "main" ? database_ : reported;
    }
    bool databaseSwitchDone(const std::string& name) const override {
        // One file a connection: only its own name is accepted.
        if (equalNoCase(name, database_)) return true;
        const std::string d =
            "No se puede abrir la base de datos \"" + name +
            "\" solicitada por el inicio de sesión (odbc:SQLite3 usa un archivo por conexión).";
        throw DbException(
            err::kUnspecified, d, source_,
            {ErrorRecord{err::kUnspecified, d, source_, "42000", err::kNativeCannotOpenDatabase}});
    }

private:
    std::string attach(const std::string& db, const std::function<void(const std::string&)>& run) {
        if (equalNoCase(db, database_)) return {};
        for (const auto& a : attached_)
            if (equalNoCase(a, db)) return a;
        namespace fs = std::filesystem;
        fs::path folder = folder_.empty() ? fs::path(".") : filePath(folder_);
        fs::path file = folder / filePath(db + ".db");
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            file.clear();
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (equalNoCase(pathText(e.path().filename()), db + ".db")) file = e.path();
        }
        if (file.empty()) {
            const std::string d =
                "No se puede abrir la base de datos \"" + db + "\" solicitada por el inicio de sesión.";
            throw DbException(
                err::kCommandError, d, source_,
                {ErrorRecord{err::kCommandError, d, source_, "42000", err::kNativeCannotOpenDatabase}});
        }
        std::string quoted;
        for (char c : pathText(file))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        std::string name;
        for (char c : db)
            name += c == '"' ? std::string("\"\"") : std::string(1, c);
        run("ATTACH DATABASE '" + quoted + "' AS \"" + name + "\"");
        attached_.push_back(db);
        return db;
    }

    ConnectionString cs_;
    std::string source_;
    std::string folder_, database_;
    std::vector<std::string> attached_;
};

} // namespace

bool isSqliteDriverName(const std::string& driverName) {
    return lowerAscii(driverName).find("sqlite") != std::string::npos;
}

std::unique_ptr<Driver> makeSqliteDriver(const ConnectionString& cs, const std::string& source) {
    return std::make_unique<SqliteDriver>(cs, source);
}

} // namespace ocnp::data::odbc
