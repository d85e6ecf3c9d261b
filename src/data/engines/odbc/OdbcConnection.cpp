// The ODBC engine (unixODBC, wide calls). What one driver does differently from the others lives in that
// driver's own file (OdbcDriver.h), chosen when the connection opens.
#include "data/engines/odbc/OdbcConnection.h"

#include "base/AsciiText.h"
#include "base/StatementPoll.h"
#include "base/Steps.h"
#include "data/engines/odbc/OdbcCalls.h"
#include "data/engines/odbc/OdbcDriver.h"
#include "data/engines/odbc/OdbcText.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

namespace ocnp::data {

namespace {

using odbc::fromWide;
using odbc::readDiagnostics;
using odbc::toWide;
using odbc::WideString;

using odbc::ColumnRead;
using odbc::ReadAs;

const char* const kOwnSource = "ocnp.odbc";

bool ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// An ODBC handle freed with its owner.
class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    SQLRETURN allocate(SQLSMALLINT type, SQLHANDLE parent) {
        reset();
        type_ = type;
        SQLHANDLE h = SQL_NULL_HANDLE;
        // A failed allocation leaves its diagnostics on the parent.
        SQLRETURN rc = OCNP_ODBC(SQLAllocHandle(type, parent, &h),
                                 type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent);
        if (ok(rc)) h_ = h;
        return rc;
    }
    void reset() {
        if (h_ != SQL_NULL_HANDLE) OCNP_ODBC(SQLFreeHandle(type_, h_), type_, h_);
        h_ = SQL_NULL_HANDLE;
    }
    SQLHANDLE get() const { return h_; }
    SQLSMALLINT type() const { return type_; }
    // Lets go of the handle without freeing it (its connection's disconnect frees it).
    void forget() { h_ = SQL_NULL_HANDLE; }
    explicit operator bool() const { return h_ != SQL_NULL_HANDLE; }

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE h_ = SQL_NULL_HANDLE;
};

// ---------------------------------------------------------------------------------------------
// Diagnostics

// Text through the wide calls, or as UTF-8 through the narrow ones for drivers that have no wide
// entry points (the driver manager would narrow the text character by character).
SQLRETURN execDirect(SQLHSTMT st, const std::string& text, bool wide) {
    if (wide) {
        WideString w = toWide(text);
        return OCNP_ODBC(SQLExecDirectW(st, w.data(), static_cast<SQLINTEGER>(w.size())), SQL_HANDLE_STMT,
                         st);
    }
    std::string copy = text;
    return OCNP_ODBC(
        SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(copy.data()), static_cast<SQLINTEGER>(copy.size())),
        SQL_HANDLE_STMT, st);
}

std::string columnTextAttribute(SQLHSTMT st, SQLUSMALLINT col, SQLUSMALLINT field, bool wide) {
    SQLSMALLINT len = 0;
    if (wide) {
        SQLWCHAR buf[512] = {};
        if (!ok(OCNP_ODBC(
                SQLColAttributeW(st, col, field, buf, sizeof(buf) - sizeof(SQLWCHAR), &len, nullptr),
                SQL_HANDLE_STMT, st)))
            return {};
        return fromWide(buf, std::char_traits<SQLWCHAR>::length(buf));
    }
    char buf[1024] = {};
    if (!ok(OCNP_ODBC(SQLColAttribute(st, col, field, buf, sizeof(buf) - 1, &len, nullptr), SQL_HANDLE_STMT,
                      st)))
        return {};
    return std::string(buf);
}

// ---------------------------------------------------------------------------------------------
// Connection state shared with the statements, so that handles are freed child first.

struct Session {
    Handle env, dbc;
    bool connected = false;
    // A call of the driver on this connection was given up while it still waited for the server (a link
    // that went silent): nothing more is asked of the driver here, and the helper thread still inside that
    // call frees the connection once the driver lets it go.
    std::atomic<bool> abandoned{false};
    bool inTransaction = false;
    std::string source; // the driver's name, as errors name it
    std::unique_ptr<odbc::Driver> driver = std::make_unique<odbc::Driver>();
    bool wide = true; // false for drivers without wide entry points
    // The driver's session settings, not yet sent: they go ahead of the session's first statement, in
    // its own request, and stay here until a request that carried them has run.
    std::string pendingSetup;
    // The tables and views as the catalogue last listed them, while nothing this session ran since could
    // have changed them.
    std::optional<std::vector<std::vector<Variant>>> tables;

    ~Session() {
        if (connected) {
            if (inTransaction)
                OCNP_ODBC(SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_ROLLBACK), SQL_HANDLE_DBC, dbc.get());
            OCNP_ODBC(SQLDisconnect(dbc.get()), SQL_HANDLE_DBC, dbc.get());
        }
        dbc.reset();
        env.reset();
    }

    // Yes when the driver can tell and says the link is gone; nullopt when it cannot tell.
    std::optional<bool> driverSaysDead() const {
        if (!connected) return std::nullopt;
        SQLUINTEGER dead = SQL_CD_FALSE;
        SQLRETURN rc = OCNP_ODBC(SQLGetConnectAttrW(dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr),
                                 SQL_HANDLE_DBC, dbc.get());
        if (!ok(rc)) return std::nullopt;
        return dead == SQL_CD_TRUE;
    }

    // Builds the exception for a failure on one of this session's handles.
    [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE h, long number, const std::string& fallback) const {
        auto records = readDiagnostics(type, h, source, number, wide);
        driver->mapNatives(records);
        // The driver's file reads the diagnostics; its own view of the link decides where it has one.
        const bool lost = driver->connectionLost(records, driverSaysDead());
        driver->putInOperatorWords(records, lost);
        if (lost) {
            number = err::kUnspecified;
            markConnectionLost(records, source);
        }
        if (records.empty()) records.push_back(ErrorRecord{number, fallback, source, "HY000", 0});
        throw engineFailure(number, source, std::move(records));
    }
};

// One statement handle; released (and its pending results run) when the connection moves on.
struct Statement {
    std::shared_ptr<Session> session;
    Handle h;

    explicit Statement(std::shared_ptr<Session> s) : session(std::move(s)) {}
    ~Statement() { release(); }
    bool live() const { return static_cast<bool>(h) && session->connected && !session->abandoned; }
    void release() {
        if (!h) return;
        if (session->abandoned) {
            h.forget(); // another thread may still be inside the driver on this connection
            return;
        }
        if (session->connected) {
            // The statements of a batch after the first result still have to run.
            for (int i = 0; i < 10000; ++i) {
                SQLRETURN rc = OCNP_ODBC(SQLMoreResults(h.get()), SQL_HANDLE_STMT, h.get());
                if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
            }
            OCNP_ODBC(SQLFreeStmt(h.get(), SQL_CLOSE), SQL_HANDLE_STMT, h.get());
        }
        h.reset();
    }
    [[noreturn]] void fail(long number = err::kCommandError) const {
        session->fail(SQL_HANDLE_STMT, h.get(), number, "Error de ODBC sin diagnóstico");
    }
};

// How long a statement past its time-out may wait for the server to answer the driver's cancel before
// the link is taken for gone. A server that is there answers a cancel at once; FreeTDS itself would wait
// a whole second time-out for that answer, so a link that went silent (a VPN that dropped without closing
// the socket) would cost two time-outs before the connection was found lost.
std::chrono::milliseconds cancelAnswerWait(int timeoutSeconds) {
    return std::clamp(std::chrono::milliseconds(timeoutSeconds * 200L), std::chrono::milliseconds(1000),
                      std::chrono::milliseconds(5000));
}

// The failure of a statement whose server answered neither the statement within its time-out nor the
// cancel after it: a lost link, for the layer above to reconnect.
[[noreturn]] void failSilentServer(const Session& s, int timeoutSeconds) {
    const std::string why = "El servidor no respondió a la instrucción en " + std::to_string(timeoutSeconds) +
                            " s ni a su cancelación: la conexión se da por perdida.";
    std::vector<ErrorRecord> records{ErrorRecord{err::kUnspecified, why, s.source, "HYT00", 0}};
    markConnectionLost(records, s.source);
    throw engineFailure(err::kUnspecified, s.source, std::move(records));
}

// Runs a statement. With a time-out, or while a statement poll is installed (a display shows the work
// under way), the driver's call runs on a helper thread:
// - the poll is asked every 20 ms, so that the windows keep painting while a lock or a long computation
//   holds the statement up; once it says the operator cancelled, SQLCancel asks the driver to abandon the
//   statement (FreeTDS sends an ATTENTION), and the statement fails as on every engine;
// - when the server has answered neither the statement within its time-out nor the driver's cancel within
//   cancelAnswerWait after it, the connection is abandoned (the helper keeps the statement, its session and
//   `keep` until the driver lets go) and the failure is a lost link.
SQLRETURN runStatement(const std::shared_ptr<Statement>& st, const std::string& text, int timeoutSeconds,
                       std::shared_ptr<const void> keep = nullptr) {
    Session& session = *st->session;
    const bool polled = statementPollInstalled();
    if (!polled && timeoutSeconds <= 0) return execDirect(st->h.get(), text, session.wide);
    struct Call {
        std::mutex m;
        std::condition_variable finished;
        bool done = false;
        SQLRETURN rc = SQL_ERROR;
    };
    auto call = std::make_shared<Call>();
    std::thread worker([call, st, text, wide = session.wide, keep = std::move(keep)] {
        const SQLRETURN r = execDirect(st->h.get(), text, wide);
        const std::lock_guard<std::mutex> lock(call->m);
        call->rc = r;
        call->done = true;
        call->finished.notify_one();
    });
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeoutSeconds > 0 ? Clock::now() + std::chrono::seconds(timeoutSeconds) +
                                                   cancelAnswerWait(timeoutSeconds)
                                             : Clock::time_point::max();
    bool cancelled = false;
    std::exception_ptr escaped;
    {
        std::unique_lock<std::mutex> lock(call->m);
        for (;;) {
            const auto until = polled && !cancelled ? std::min(deadline, Clock::now() + std::chrono::milliseconds(20))
                                                    : deadline;
            if (call->finished.wait_until(lock, until, [&] { return call->done; })) break;
            if (Clock::now() >= deadline) {
                lock.unlock();
                session.abandoned = true;
                worker.detach();
                if (escaped) std::rethrow_exception(escaped);
                failSilentServer(session, timeoutSeconds);
            }
            if (cancelled) continue;
            lock.unlock();
            // Whatever the poll raises (a process end too) waits until the statement is abandoned.
            containAll([&] { cancelled = pollStatement(StatementWait::Server); },
                       [&] {
                           escaped = std::current_exception();
                           cancelled = true;
                       });
            if (cancelled) OCNP_ODBC(SQLCancel(st->h.get()), SQL_HANDLE_STMT, st->h.get());
            lock.lock();
        }
    }
    worker.join();
    if (escaped) std::rethrow_exception(escaped);
    if (cancelled && !ok(call->rc) && call->rc != SQL_NO_DATA) failCancelled(session.source);
    return call->rc;
}

// Whether a statement only reads: a SELECT that makes no table (no INTO anywhere, to be safe).
bool onlyReads(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n(");
    if (start == std::string::npos) return true;
    const std::string low = lowerAscii(text);
    return low.compare(start, 6, "select") == 0 && low.find("into") == std::string::npos;
}

// Whether a statement may have to be the first of its batch: SQL Server wants CREATE and ALTER of a
// view, procedure, function, trigger or schema so; any CREATE or ALTER is taken for one, to be safe.
bool opensItsBatch(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    const std::string low = lowerAscii(text.substr(start, 6));
    return low == "create" || low.rfind("alter", 0) == 0;
}

// Whether a statement's failure is a wait for the server that ran out.
bool waitedItsTimeOut(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DbException& e) {
        return std::any_of(e.records().begin(), e.records().end(), [](const ErrorRecord& r) {
            return r.sqlState == "HYT00" || r.sqlState == "HYT01";
        });
    }
}

// A failure found by the engine itself, with its entry for the connection's error list.
DbException ownFailure(long number, const std::string& description, const std::string& sqlState) {
    return DbException(number, description, kOwnSource,
                       {ErrorRecord{number, description, kOwnSource, sqlState, 0}});
}

// ---------------------------------------------------------------------------------------------
// Types

std::pair<int, ColumnRead> adoTypeOf(SQLSMALLINT sqlType, const std::string& typeName, int scale) {
    const std::string tn = lowerAscii(typeName);
    switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
        return {adtype::kInteger, {ReadAs::Integer}};
    case SQL_BIT:
        return {adtype::kBoolean, {ReadAs::Boolean}};
    case SQL_BIGINT:
        return {adtype::kBigInt, {ReadAs::Integer}};
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return {adtype::kDouble, {ReadAs::Double}};
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        if (tn.find("money") != std::string::npos) return {adtype::kCurrency, {ReadAs::Decimal, 4}};
        return {adtype::kNumeric, {ReadAs::Decimal, scale}};
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE:
        return {adtype::kDate, {ReadAs::Date}};
    case SQL_CHAR:
    case SQL_VARCHAR:
        return {adtype::kVarChar, {ReadAs::Text}};
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return {adtype::kLongVarWChar, {ReadAs::Text}};
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return {adtype::kLongVarBinary, {ReadAs::Binary}};
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    default:
        return {adtype::kVarWChar, {ReadAs::Text}};
    }
}

bool isCharType(SQLSMALLINT t) {
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_LONGVARCHAR ||
           t == SQL_WLONGVARCHAR;
}

long definedSizeOf(int adoType, SQLULEN columnSize) {
    switch (adoType) {
    case adtype::kInteger:
        return 4;
    case adtype::kBoolean:
        return 2;
    case adtype::kBigInt:
    case adtype::kDouble:
    case adtype::kCurrency:
    case adtype::kDate:
        return 8;
    case adtype::kNumeric:
        return 19;
    default:
        return columnSize > static_cast<SQLULEN>(2147483647) ? 2147483647L : static_cast<long>(columnSize);
    }
}

// ---------------------------------------------------------------------------------------------
// Cursors

// A forward-only stream over the current result of a statement handle. Each fetch reads the whole
// row, so values can be asked for in any order and more than once.
class OdbcCursor : public EngineCursor {
public:
    explicit OdbcCursor(std::shared_ptr<Statement> st) : st_(std::move(st)) {
        SQLHSTMT h = st_->h.get();
        const bool wide = st_->session->wide;
        SQLSMALLINT n = 0;
        if (!ok(OCNP_ODBC(SQLNumResultCols(h, &n), SQL_HANDLE_STMT, h))) st_->fail();
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(n); ++i) {
            SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
            SQLULEN size = 0;
            ColumnInfo c;
            if (wide) {
                SQLWCHAR name[512] = {};
                if (!ok(OCNP_ODBC(
                        SQLDescribeColW(h, i, name, 512, &nameLen, &sqlType, &size, &digits, &nullable),
                        SQL_HANDLE_STMT, h)))
                    st_->fail();
                c.name = fromWide(
                    name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLen, 0)), 511));
            } else {
                SQLCHAR name[1024] = {};
                if (!ok(OCNP_ODBC(
                        SQLDescribeCol(h, i, name, 1024, &nameLen, &sqlType, &size, &digits, &nullable),
                        SQL_HANDLE_STMT, h)))
                    st_->fail();
                c.name = std::string(reinterpret_cast<char*>(name));
            }
            const std::string typeName = columnTextAttribute(h, i, SQL_DESC_TYPE_NAME, wide);
            auto [ado, read] = adoTypeOf(sqlType, typeName, digits);
            if (isCharType(sqlType)) {
                if (auto declared = st_->session->driver->declaredType(sqlType, typeName))
                    ado = declared->adoType, read = declared->read;
            }
            c.adoType = ado;
            c.definedSize = definedSizeOf(ado, size);
            c.precision = static_cast<int>(std::min<SQLULEN>(size, 255));
            c.scale = digits;
            c.nullable = nullable != SQL_NO_NULLS;
            c.baseTable = columnTextAttribute(h, i, SQL_DESC_BASE_TABLE_NAME, wide);
            c.baseColumn = columnTextAttribute(h, i, SQL_DESC_BASE_COLUMN_NAME, wide);
            if (c.baseTable.empty()) c.baseColumn.clear();
            SQLLEN autoUnique = SQL_FALSE;
            if (ok(OCNP_ODBC(
                    SQLColAttributeW(h, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique),
                    SQL_HANDLE_STMT, h)))
                c.autoIncrement = autoUnique == SQL_TRUE;
            cols_.push_back(std::move(c));
            reads_.push_back(read);
        }
    }

    const std::vector<ColumnInfo>& columns() const override { return cols_; }

    bool fetch() override {
        row_.clear();
        if (done_ || !st_->live()) {
            done_ = true;
            return false;
        }
        SQLRETURN rc = OCNP_ODBC(SQLFetch(st_->h.get()), SQL_HANDLE_STMT, st_->h.get());
        if (rc == SQL_NO_DATA) {
            done_ = true;
            return false;
        }
        if (!ok(rc)) st_->fail();
        row_.reserve(cols_.size());
        for (size_t i = 0; i < cols_.size(); ++i)
            row_.push_back(read(static_cast<SQLUSMALLINT>(i + 1), reads_[i]));
        return true;
    }

    Variant value(size_t column) const override {
        if (row_.empty()) throw DbException(err::kBofEof, "No hay fila actual.", kOwnSource);
        return row_.at(column);
    }

private:
    Variant read(SQLUSMALLINT col, const ColumnRead& how) {
        SQLHSTMT h = st_->h.get();
        SQLLEN ind = 0;
        switch (how.as) {
        case ReadAs::Integer: {
            SQLBIGINT v = 0;
            if (!ok(OCNP_ODBC(SQLGetData(h, col, SQL_C_SBIGINT, &v, sizeof(v), &ind), SQL_HANDLE_STMT, h)))
                st_->fail();
            if (ind == SQL_NULL_DATA) return Variant::null();
            return Variant(static_cast<long long>(v));
        }
        case ReadAs::Boolean: {
            SQLBIGINT v = 0;
            if (!ok(OCNP_ODBC(SQLGetData(h, col, SQL_C_SBIGINT, &v, sizeof(v), &ind), SQL_HANDLE_STMT, h)))
                st_->fail();
            if (ind == SQL_NULL_DATA) return Variant::null();
            return Variant(v != 0);
        }
        case ReadAs::Double: {
            double v = 0;
            if (!ok(OCNP_ODBC(SQLGetData(h, col, SQL_C_DOUBLE, &v, sizeof(v), &ind), SQL_HANDLE_STMT, h)))
                st_->fail();
            if (ind == SQL_NULL_DATA) return Variant::null();
            return Variant(v);
        }
        case ReadAs::Decimal: {
            char buf[128] = {};
            if (!ok(OCNP_ODBC(SQLGetData(h, col, SQL_C_CHAR, buf, sizeof(buf), &ind), SQL_HANDLE_STMT, h)))
                st_->fail();
            if (ind == SQL_NULL_DATA) return Variant::null();
            std::string text(buf);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
                text.pop_back();
            const double d = std::strtod(text.c_str(), nullptr);
            int scale = how.scale;
            if (scale < 0) {
                // Unknown scale: the value's own decimals decide.
                const size_t dot = text.find('.');
                const size_t last = text.find_last_not_of('0');
                scale = text.find_first_of("eE") != std::string::npos ? 99
                        : dot == std::string::npos || last <= dot     ? 0
                                                                      : static_cast<int>(last - dot);
            }
            if (scale <= 4) {
                if (auto c = Currency::parse(text)) return Variant(*c);
                return Variant(Currency::fromDouble(d));
            }
            return Variant(d);
        }
        case ReadAs::Date: {
            SQL_TIMESTAMP_STRUCT ts{};
            SQLRETURN rc = OCNP_ODBC(SQLGetData(h, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof(ts), &ind),
                                     SQL_HANDLE_STMT, h);
            if (ok(rc)) {
                if (ind == SQL_NULL_DATA) return Variant::null();
                if (auto d = DateTime::fromCivil({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second}))
                    return Variant(d->withMillisecond(static_cast<int>((ts.fraction + 500000) / 1000000)));
            }
            // A stored value the driver cannot read as a date comes back as its text.
            Variant text = readText(h, col);
            if (auto* s = text.asString())
                if (auto d = DateTime::parseIso(*s)) return Variant(*d);
            return text;
        }
        case ReadAs::Binary:
            return readBinary(h, col);
        case ReadAs::Text:
            return readText(h, col);
        }
        return Variant::null();
    }

    // Long values arrive in pieces.
    Variant readText(SQLHSTMT h, SQLUSMALLINT col) {
        WideString all;
        std::vector<SQLWCHAR> buf(4096);
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc =
                OCNP_ODBC(SQLGetData(h, col, SQL_C_WCHAR, buf.data(), buf.size() * sizeof(SQLWCHAR), &ind),
                          SQL_HANDLE_STMT, h);
            if (rc == SQL_NO_DATA) break;
            if (!ok(rc)) st_->fail();
            if (ind == SQL_NULL_DATA) return Variant::null();
            const size_t room = buf.size() - 1;
            const bool partial = ind == SQL_NO_TOTAL || static_cast<size_t>(ind) / sizeof(SQLWCHAR) > room;
            all.append(buf.data(), partial ? room : static_cast<size_t>(ind) / sizeof(SQLWCHAR));
            if (!partial) break;
        }
        return Variant(fromWide(all));
    }

    Variant readBinary(SQLHSTMT h, SQLUSMALLINT col) {
        std::string all;
        std::vector<char> buf(8192);
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc =
                OCNP_ODBC(SQLGetData(h, col, SQL_C_BINARY, buf.data(), buf.size(), &ind), SQL_HANDLE_STMT, h);
            if (rc == SQL_NO_DATA) break;
            if (!ok(rc)) st_->fail();
            if (ind == SQL_NULL_DATA) return Variant::null();
            const bool partial = ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > buf.size();
            all.append(buf.data(), partial ? buf.size() : static_cast<size_t>(ind));
            if (!partial) break;
        }
        return Variant(std::move(all));
    }

    std::shared_ptr<Statement> st_;
    std::vector<ColumnInfo> cols_;
    std::vector<ColumnRead> reads_;
    std::vector<Variant> row_;
    bool done_ = false;
};

// Reads a whole result into memory (schema rowsets are small).
std::vector<std::vector<Variant>> readAll(OdbcCursor& c) {
    std::vector<std::vector<Variant>> rows;
    while (c.fetch()) {
        std::vector<Variant> row;
        for (size_t i = 0; i < c.columns().size(); ++i)
            row.push_back(c.value(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

ColumnInfo textColumn(const std::string& name) {
    ColumnInfo c;
    c.name = name;
    c.adoType = adtype::kVarWChar;
    c.definedSize = 128;
    return c;
}

ColumnInfo intColumn(const std::string& name) {
    ColumnInfo c;
    c.name = name;
    c.adoType = adtype::kInteger;
    c.definedSize = 4;
    return c;
}

std::string textOf(const std::vector<Variant>& row, size_t i) {
    return i < row.size() ? row[i].toString() : "";
}

// ---------------------------------------------------------------------------------------------
// The connection

class OdbcConnection : public EngineConnection {
public:
    explicit OdbcConnection(ConnectionString cs) : cs_(std::move(cs)) {
        try {
            driverName_ = odbc::toDriverString(cs_, 15).driver;
        } catch (const DbException&) {
        }
    }
    ~OdbcConnection() override {
        releaseCurrent();
        session_.reset();
    }

    void open(const OpenOptions& options) override {
        if (isOpen()) throw DbException(err::kObjectOpen, "La conexión ya está abierta.", kOwnSource);
        cs_ = options.conn;
        odbc::DriverString ds = odbc::toDriverString(options.conn, options.connectTimeoutSeconds);
        driverName_ = ds.driver;
        const std::string source = ds.driver.empty() ? std::string(kOwnSource) : ds.driver;

        auto s = std::make_shared<Session>();
        s->source = source;
        if (!ok(s->env.allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE)))
            throw DbException(
                err::kUnspecified, "No se pudo iniciar ODBC.", kOwnSource,
                {ErrorRecord{err::kUnspecified, "No se pudo iniciar ODBC.", kOwnSource, "HY001", 0}});
        OCNP_ODBC(
            SQLSetEnvAttr(s->env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_HANDLE_ENV, s->env.get());
        if (!ok(s->dbc.allocate(SQL_HANDLE_DBC, s->env.get())))
            s->fail(SQL_HANDLE_ENV, s->env.get(), err::kUnspecified, "No se pudo crear la conexión ODBC.");
        if (options.connectTimeoutSeconds > 0)
            OCNP_ODBC(SQLSetConnectAttrW(
                          s->dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(options.connectTimeoutSeconds)),
                          0),
                      SQL_HANDLE_DBC, s->dbc.get());

        // Known by its name until the server names itself.
        auto driver = odbc::driverFor(ds.driver, "", options.conn);
        const std::string text = driver->connectText(ds.text);
        s->wide = driver->wideCalls();
        s->driver = std::move(driver);
        SQLSMALLINT outLen = 0;
        s->driver->beforeConnect();
        SQLRETURN rc;
        if (s->wide) {
            WideString wtext = toWide(text);
            SQLWCHAR outText[1024];
            rc = OCNP_ODBC(SQLDriverConnectW(s->dbc.get(), nullptr, wtext.data(),
                                             static_cast<SQLSMALLINT>(wtext.size()), outText, 1024, &outLen,
                                             SQL_DRIVER_NOPROMPT),
                           SQL_HANDLE_DBC, s->dbc.get());
        } else {
            std::string narrow = text;
            SQLCHAR outText[2048];
            rc = OCNP_ODBC(SQLDriverConnect(s->dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(narrow.data()),
                                            static_cast<SQLSMALLINT>(narrow.size()), outText, 2048, &outLen,
                                            SQL_DRIVER_NOPROMPT),
                           SQL_HANDLE_DBC, s->dbc.get());
        }
        s->driver->afterConnect();
        if (!ok(rc)) failOpen(*s, ds);
        s->connected = true;

        s->driver = odbc::driverFor(ds.driver, infoText(*s, SQL_DBMS_NAME), options.conn);
        s->wide = s->driver->wideCalls();
        searchEscape_ = infoText(*s, SQL_SEARCH_PATTERN_ESCAPE);
        commandTimeout_ = options.commandTimeoutSeconds;
        // The session's settings, at every open (a reconnection is an open too): the driver's own, and the
        // isolation level the connection was given where it is not the server's default. Where the driver
        // takes them in one batch with a statement, all of them go in one request, the session's first one,
        // with its first statement where that is a batch of text; otherwise each runs now.
        std::vector<std::string> setup = s->driver->sessionSetup();
        if (options.isolationLevel != kIsolationReadCommittedLevel) {
            const std::string isolation = s->driver->isolationStatement(options.isolationLevel);
            if (!isolation.empty()) setup.push_back(isolation);
        }
        const bool travel = s->driver->runsBatchesOfText();
        for (const auto& statement : setup) {
            if (travel) {
                s->pendingSetup += statement + "; ";
                continue;
            }
            Statement st(s);
            if (!ok(st.h.allocate(SQL_HANDLE_STMT, s->dbc.get())))
                s->fail(SQL_HANDLE_DBC, s->dbc.get(), err::kUnspecified,
                        "No se pudo crear la sentencia ODBC.");
            SQLRETURN setupRc = execDirect(st.h.get(), statement, s->wide);
            if (!ok(setupRc) && setupRc != SQL_NO_DATA) st.fail(err::kUnspecified);
        }
        session_ = std::move(s);
        readFirstQuery(options.firstQuery);
    }

    void close() override {
        releaseCurrent();
        session_.reset();
    }

    bool isOpen() const override { return session_ && session_->connected && !session_->abandoned; }

    std::unique_ptr<EngineCursor> execute(const std::string& sql, long& rowsAffected,
                                          int commandTimeoutSeconds) override {
        requireOpen();
        std::optional<HeldAnswer> answer = std::exchange(held_, std::nullopt);
        const std::string carried = std::exchange(carried_, std::string());
        releaseCurrent();
        rowsAffected = -1;
        if (answer && answer->sql == sql) return answer->take();
        statementRuns(sql);
        if (!carried.empty() && onlyReads(sql)) {
            std::unique_ptr<EngineCursor> cursor;
            std::exception_ptr failure;
            if (catchAll([&] { cursor = executeCarrying(sql, carried, commandTimeoutSeconds); },
                         [&] { failure = std::current_exception(); }))
                return cursor;
            // SQL Server compiles a batch whole: a batch refused may have been refused for the carried
            // query. The statement then runs on its own, as it would have, and its outcome is its own; a
            // lost link or a wait that ran out is the statement's failure, waited for once.
            if (!isOpen() || waitedItsTimeOut(failure)) std::rethrow_exception(failure);
        }
        const std::vector<std::string> statements = prepareText(sql);
        std::unique_ptr<EngineCursor> cursor;
        long total = -1;
        for (const auto& text : statements) {
            // A statement that must open its batch (CREATE VIEW, ALTER PROCEDURE, ...) goes after them.
            if (opensItsBatch(text)) sendPendingSetup(commandTimeoutSeconds);
            auto st = newStatement(commandTimeoutSeconds);
            // A batch that failed may have failed before its settings ran: they stay pending then.
            const std::string setup = session_->pendingSetup;
            SQLRETURN rc = runStatement(st, setup + text, commandTimeoutSeconds);
            if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) st->fail();
            if (!setup.empty()) session_->pendingSetup.clear();
            for (;;) {
                if (rc == SQL_NO_DATA) {
                    // A change that touched no rows, or (FreeTDS) a statement that counts none: the driver's
                    // row count tells them apart.
                    SQLLEN n = 0;
                    if (!ok(OCNP_ODBC(SQLRowCount(st->h.get(), &n), SQL_HANDLE_STMT, st->h.get()))) n = 0;
                    if (n >= 0 && countsRows(text)) total = (total < 0 ? 0 : total) + static_cast<long>(n);
                } else {
                    SQLSMALLINT ncols = 0;
                    if (!ok(OCNP_ODBC(SQLNumResultCols(st->h.get(), &ncols), SQL_HANDLE_STMT, st->h.get())))
                        st->fail();
                    if (ncols > 0) {
                        if (!cursor) {
                            cursor = std::make_unique<OdbcCursor>(st);
                            current_ = st;
                            break; // the remaining results run when this statement is released
                        }
                    } else if (countsRows(text)) {
                        SQLLEN n = -1;
                        if (ok(OCNP_ODBC(SQLRowCount(st->h.get(), &n), SQL_HANDLE_STMT, st->h.get())) &&
                            n >= 0)
                            total = (total < 0 ? 0 : total) + static_cast<long>(n);
                    }
                }
                rc = OCNP_ODBC(SQLMoreResults(st->h.get()), SQL_HANDLE_STMT, st->h.get());
                if (rc == SQL_NO_DATA) break;
                if (!ok(rc)) st->fail();
            }
        }
        rowsAffected = total;
        return cursor;
    }

    long executeWithParams(const std::string& sql, const std::vector<Variant>& params,
                           int commandTimeoutSeconds) override {
        requireOpen();
        releaseCurrent();
        sendPendingSetup(commandTimeoutSeconds);
        statementRuns(sql);
        const std::vector<std::string> statements = prepareText(sql);
        if (statements.size() != 1)
            throw DbException(
                err::kCommandError, "Se esperaba una sola sentencia con parámetros.", kOwnSource,
                {ErrorRecord{err::kCommandError, "Se esperaba una sola sentencia con parámetros.", kOwnSource,
                             "42000", err::kNativeSyntax}});
        auto st = newStatement(commandTimeoutSeconds);
        auto buffers = std::make_shared<ParameterBuffers>(params.size());
        for (size_t i = 0; i < params.size(); ++i)
            bind(*st, static_cast<SQLUSMALLINT>(i + 1), params[i], (*buffers)[i]);
        SQLRETURN rc = runStatement(st, statements.front(), commandTimeoutSeconds, buffers);
        if (rc == SQL_NO_DATA) return 0;
        if (!ok(rc)) st->fail();
        SQLLEN n = -1;
        if (!ok(OCNP_ODBC(SQLRowCount(st->h.get(), &n), SQL_HANDLE_STMT, st->h.get()))) n = -1;
        return static_cast<long>(n);
    }

    // SQL Server's @@IDENTITY is the session's last identity in any scope, a trigger's included: the
    // driver's own query reads the INSERT's identity in the INSERT's batch.
    Variant insertWithIdentity(const std::string& sql, const std::vector<Variant>& params,
                               int commandTimeoutSeconds) override {
        const std::string query = insertedIdentityQuery();
        if (query.empty()) return EngineConnection::insertWithIdentity(sql, params, commandTimeoutSeconds);
        return runThenRead(sql, query, params, commandTimeoutSeconds);
    }

    long changeRows(const std::string& sql, const std::vector<Variant>& params,
                    int commandTimeoutSeconds) override {
        const std::string query = session_ ? session_->driver->changedRowsQuery() : std::string();
        if (query.empty()) return executeWithParams(sql, params, commandTimeoutSeconds);
        const Variant n = runThenRead(sql, query, params, commandTimeoutSeconds);
        return n.isNull() ? -1 : static_cast<long>(n.toLong());
    }

    void setIsolationLevel(int level) override {
        requireOpen();
        held_.reset(); // read under the level before; a read still to travel goes under the new one
        const std::string isolation = session_->driver->isolationStatement(level);
        if (isolation.empty()) return;
        // A setting made now travels with the session's next statement where the driver takes it so.
        session_->pendingSetup += isolation + "; ";
        if (!session_->driver->runsBatchesOfText()) sendPendingSetup(commandTimeout_);
    }

    Variant scalarWithParams(const std::string& sql, const std::vector<Variant>& params,
                             int commandTimeoutSeconds) override {
        requireOpen();
        releaseCurrent();
        sendPendingSetup(commandTimeoutSeconds);
        statementRuns(sql);
        const std::vector<std::string> statements = prepareText(sql);
        if (statements.size() != 1)
            throw ownFailure(err::kCommandError, "Se esperaba una sola sentencia con parámetros.", "42000");
        auto st = newStatement(commandTimeoutSeconds);
        auto buffers = std::make_shared<ParameterBuffers>(params.size());
        for (size_t i = 0; i < params.size(); ++i)
            bind(*st, static_cast<SQLUSMALLINT>(i + 1), params[i], (*buffers)[i]);
        SQLRETURN rc = runStatement(st, statements.front(), commandTimeoutSeconds, buffers);
        if (!ok(rc)) st->fail();
        OdbcCursor c(st);
        if (c.columns().empty() || !c.fetch()) return Variant::null();
        return c.value(0);
    }

    std::vector<std::string> keyColumns(const std::string& table) override {
        requireOpen();
        releaseCurrent();
        // "[dbo].[T]", "dbo.T", "T": the owner (when written) and the table.
        std::vector<std::string> parts;
        std::string part;
        bool quoted = false;
        for (char c : table) {
            if (!quoted && c == '.') {
                parts.push_back(part), part.clear();
            } else if (c == '[' || c == ']' || c == '"') {
                quoted = c == '[' || (c == '"' && !quoted);
            } else {
                part += c;
            }
        }
        parts.push_back(part);
        const std::string name = parts.back();
        const std::string owner = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
        std::vector<std::string> key = catalogKey(owner, name, true);
        if (key.empty()) key = catalogKey(owner, name, false);
        if (key.empty() && lowerAscii(name) != name) {
            // Servers that fold unquoted names to small letters keep them so in the catalog.
            key = catalogKey(lowerAscii(owner), lowerAscii(name), true);
            if (key.empty()) key = catalogKey(lowerAscii(owner), lowerAscii(name), false);
        }
        return key;
    }

    void beginTrans() override {
        requireOpen();
        releaseCurrent();
        if (session_->inTransaction)
            throw ownFailure(err::kUnspecified, "Ya hay una transacción activa en esta conexión.", "25000");
        setAutocommit(false);
        session_->inTransaction = true;
    }
    void commitTrans() override { endTransaction(SQL_COMMIT); }
    void rollbackTrans() override { endTransaction(SQL_ROLLBACK); }

    std::string insertedIdentityQuery() const override {
        return session_ ? session_->driver->insertedIdentityQuery() : std::string();
    }

    std::optional<bool> transactionOpen() override {
        if (!isOpen()) return false;
        const auto query = session_->driver->transactionCountQuery();
        if (!query) return std::nullopt;
        long n = 0;
        auto cursor = execute(*query, n, commandTimeout_);
        if (cursor && cursor->fetch()) return cursor->value(0).toLong() > 0;
        return std::nullopt;
    }

    std::unique_ptr<EngineCursor> schemaTables() override {
        requireOpen();
        releaseCurrent();
        if (!session_->tables) session_->tables = listTables();
        return std::make_unique<MemoryCursor>(
            std::vector<ColumnInfo>{textColumn("TABLE_CATALOG"), textColumn("TABLE_SCHEMA"),
                                    textColumn("TABLE_NAME"), textColumn("TABLE_TYPE")},
            *session_->tables);
    }

    // The catalogue's tables and views of the current database, as schemaTables gives them.
    std::vector<std::vector<Variant>> listTables() {
        auto st = newStatement(commandTimeout_);
        SQLRETURN rc;
        if (session_->wide) {
            WideString all = toWide("%"), types = toWide("TABLE,VIEW");
            rc = OCNP_ODBC(
                SQLTablesW(st->h.get(), nullptr, 0, nullptr, 0, all.data(), SQL_NTS, types.data(), SQL_NTS),
                SQL_HANDLE_STMT, st->h.get());
        } else {
            std::string all = "%", types = "TABLE,VIEW";
            rc = OCNP_ODBC(SQLTables(st->h.get(), nullptr, 0, nullptr, 0,
                                     reinterpret_cast<SQLCHAR*>(all.data()), SQL_NTS,
                                     reinterpret_cast<SQLCHAR*>(types.data()), SQL_NTS),
                           SQL_HANDLE_STMT, st->h.get());
        }
        if (!ok(rc)) st->fail();
        OdbcCursor c(st);
        std::vector<std::vector<Variant>> rows;
        for (auto& r : readAll(c)) {
            const std::string name = textOf(r, 2), type = textOf(r, 3);
            if (session_->driver->hiddenTable(name)) continue;
            if (!equalNoCase(type, "TABLE") && !equalNoCase(type, "VIEW")) continue;
            rows.push_back({catalogOf(r), nullable(r, 1), Variant(name),
                            Variant(lowerAscii(type) == "view" ? "VIEW" : "TABLE")});
        }
        return rows;
    }

    std::unique_ptr<EngineCursor> schemaColumns(const std::string& catalog, const std::string& schema,
                                                const std::string& table,
                                                const std::string& column) override {
        requireOpen();
        releaseCurrent();
        std::string catalogName = catalog;
        if (auto sole = session_->driver->soleCatalog()) {
            // One database a connection: its own name or nothing.
            if (!catalog.empty() && !equalNoCase(catalog, *sole))
                return std::make_unique<MemoryCursor>(columnsRowsetColumns(),
                                                      std::vector<std::vector<Variant>>{});
            catalogName.clear();
        }
        const std::string& catalog_ = catalogName;
        auto st = newStatement(commandTimeout_);
        // Schema, table and column are search patterns: "_" and "%" in a name must match themselves.
        std::string nCatalog = catalog_, nSchema = escapePattern(schema), nTable = escapePattern(table),
                    nColumn = escapePattern(column);
        auto len = [](const std::string& raw) -> SQLSMALLINT { return raw.empty() ? 0 : SQL_NTS; };
        SQLRETURN rc;
        if (session_->wide) {
            WideString wCatalog = toWide(nCatalog), wSchema = toWide(nSchema), wTable = toWide(nTable),
                       wColumn = toWide(nColumn);
            auto arg = [](const std::string& raw, WideString& w) -> SQLWCHAR* {
                return raw.empty() ? nullptr : w.data();
            };
            rc = OCNP_ODBC(SQLColumnsW(st->h.get(), arg(catalog_, wCatalog), len(catalog_),
                                       arg(schema, wSchema), len(schema), arg(table, wTable), len(table),
                                       arg(column, wColumn), len(column)),
                           SQL_HANDLE_STMT, st->h.get());
        } else {
            auto arg = [](const std::string& raw, std::string& n) -> SQLCHAR* {
                return raw.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(n.data());
            };
            rc = OCNP_ODBC(SQLColumns(st->h.get(), arg(catalog_, nCatalog), len(catalog_),
                                      arg(schema, nSchema), len(schema), arg(table, nTable), len(table),
                                      arg(column, nColumn), len(column)),
                           SQL_HANDLE_STMT, st->h.get());
        }
        if (!ok(rc)) st->fail();
        OdbcCursor c(st);
        std::vector<std::vector<Variant>> rows;
        std::string lastTable;
        long ordinal = 0;
        for (auto& r : readAll(c)) {
            // The driver's match may be a pattern or case-sensitive: keep exact names, ignoring case.
            if (!catalog_.empty() && !equalNoCase(textOf(r, 0), catalog_)) continue;
            if (!schema.empty() && !equalNoCase(textOf(r, 1), schema)) continue;
            if (!table.empty() && !equalNoCase(textOf(r, 2), table)) continue;
            if (!column.empty() && !equalNoCase(textOf(r, 3), column)) continue;
            const std::string tableName = textOf(r, 2);
            ordinal = tableName == lastTable ? ordinal + 1 : 1;
            lastTable = tableName;
            const long position =
                r.size() > 16 && !r[16].isNull() ? static_cast<long>(r[16].toLong()) : ordinal;
            const int scale = r.size() > 8 && !r[8].isNull() ? static_cast<int>(r[8].toLong()) : 0;
            const int ado = adoTypeOf(static_cast<SQLSMALLINT>(r.size() > 4 ? r[4].toLong() : SQL_WVARCHAR),
                                      textOf(r, 5), scale)
                                .first;
            const bool isNullable = r.size() > 10 && !r[10].isNull() ? r[10].toLong() != SQL_NO_NULLS : true;
            rows.push_back({catalogOf(r), nullable(r, 1), Variant(tableName), Variant(textOf(r, 3)),
                            Variant(position), Variant(ado), Variant(isNullable)});
        }
        return std::make_unique<MemoryCursor>(columnsRowsetColumns(), std::move(rows));
    }

    std::string defaultDatabase() const override {
        if (!isOpen()) return {};
        std::string name;
        SQLINTEGER len = 0;
        if (session_->wide) {
            SQLWCHAR buf[512] = {};
            if (ok(OCNP_ODBC(SQLGetConnectAttrW(session_->dbc.get(), SQL_ATTR_CURRENT_CATALOG, buf,
                                                sizeof(buf) - sizeof(SQLWCHAR), &len),
                             SQL_HANDLE_DBC, session_->dbc.get())))
                name = fromWide(buf, std::char_traits<SQLWCHAR>::length(buf));
        } else {
            char buf[1024] = {};
            if (ok(OCNP_ODBC(SQLGetConnectAttr(session_->dbc.get(), SQL_ATTR_CURRENT_CATALOG, buf,
                                               sizeof(buf) - 1, &len),
                             SQL_HANDLE_DBC, session_->dbc.get())))
                name = buf;
        }
        return session_->driver->currentDatabase(name);
    }

    void setDefaultDatabase(const std::string& name) override {
        requireOpen();
        if (session_->driver->databaseSwitchDone(name)) return;
        // The driver keeps the current database as the server last announced it: switching to it again
        // would only wait for the server.
        if (!name.empty() && defaultDatabase() == name) return;
        releaseCurrent();
        session_->tables.reset();
        WideString w = toWide(name);
        std::string n = name;
        SQLRETURN rc =
            session_->wide
                ? OCNP_ODBC(SQLSetConnectAttrW(session_->dbc.get(), SQL_ATTR_CURRENT_CATALOG, w.data(),
                                               static_cast<SQLINTEGER>(w.size() * sizeof(SQLWCHAR))),
                            SQL_HANDLE_DBC, session_->dbc.get())
                : OCNP_ODBC(SQLSetConnectAttr(session_->dbc.get(), SQL_ATTR_CURRENT_CATALOG, n.data(),
                                              static_cast<SQLINTEGER>(n.size())),
                            SQL_HANDLE_DBC, session_->dbc.get());
        if (!ok(rc))
            session_->fail(SQL_HANDLE_DBC, session_->dbc.get(), err::kUnspecified,
                           "No se pudo cambiar la base de datos.");
    }

    std::string engineName() const override {
        return "odbc:" + (driverName_.empty() ? std::string("?") : driverName_);
    }

private:
    // Runs a statement with "?" placeholders and, in the same batch, a query of the driver's about it;
    // returns the query's first value (null when it gave none), the first result with columns.
    Variant runThenRead(const std::string& sql, const std::string& query, const std::vector<Variant>& params,
                        int commandTimeoutSeconds) {
        requireOpen();
        releaseCurrent();
        sendPendingSetup(commandTimeoutSeconds);
        statementRuns(sql);
        const std::vector<std::string> statements = prepareText(sql + "; " + query);
        Variant value = Variant::null();
        bool read = false;
        for (size_t k = 0; k < statements.size(); ++k) {
            auto st = newStatement(commandTimeoutSeconds);
            // The placeholders are the statement's, the first one.
            auto buffers = std::make_shared<ParameterBuffers>(k == 0 ? params.size() : 0);
            for (size_t i = 0; k == 0 && i < params.size(); ++i)
                bind(*st, static_cast<SQLUSMALLINT>(i + 1), params[i], (*buffers)[i]);
            SQLRETURN rc = runStatement(st, statements[k], commandTimeoutSeconds, buffers);
            while (rc != SQL_NO_DATA) {
                if (!ok(rc)) st->fail();
                SQLSMALLINT ncols = 0;
                if (!ok(OCNP_ODBC(SQLNumResultCols(st->h.get(), &ncols), SQL_HANDLE_STMT, st->h.get())))
                    st->fail();
                if (ncols > 0 && !read) {
                    OdbcCursor c(st);
                    if (c.fetch()) value = c.value(0);
                    read = true;
                }
                rc = OCNP_ODBC(SQLMoreResults(st->h.get()), SQL_HANDLE_STMT, st->h.get());
            }
        }
        return value;
    }

    struct ParameterBuffer {
        std::vector<char> data;
        SQLLEN indicator = 0;
    };
    using ParameterBuffers = std::vector<ParameterBuffer>;

    // The primary key's columns (primary) or those of the first unique index (otherwise), in key order.
    std::vector<std::string> catalogKey(const std::string& owner, const std::string& table, bool primary) {
        auto st = newStatement(commandTimeout_);
        std::string nOwner = owner, nTable = table;
        WideString wOwner = toWide(owner), wTable = toWide(table);
        SQLRETURN rc;
        const SQLSMALLINT ownerLen = owner.empty() ? 0 : SQL_NTS;
        if (primary) {
            rc = session_->wide
                     ? OCNP_ODBC(SQLPrimaryKeysW(st->h.get(), nullptr, 0,
                                                 owner.empty() ? nullptr : wOwner.data(), ownerLen,
                                                 wTable.data(), SQL_NTS),
                                 SQL_HANDLE_STMT, st->h.get())
                     : OCNP_ODBC(
                           SQLPrimaryKeys(st->h.get(), nullptr, 0,
                                          owner.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(nOwner.data()),
                                          ownerLen, reinterpret_cast<SQLCHAR*>(nTable.data()), SQL_NTS),
                           SQL_HANDLE_STMT, st->h.get());
        } else {
            rc = session_->wide
                     ? OCNP_ODBC(SQLStatisticsW(st->h.get(), nullptr, 0,
                                                owner.empty() ? nullptr : wOwner.data(), ownerLen,
                                                wTable.data(), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK),
                                 SQL_HANDLE_STMT, st->h.get())
                     : OCNP_ODBC(
                           SQLStatistics(st->h.get(), nullptr, 0,
                                         owner.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(nOwner.data()),
                                         ownerLen, reinterpret_cast<SQLCHAR*>(nTable.data()), SQL_NTS,
                                         SQL_INDEX_UNIQUE, SQL_QUICK),
                           SQL_HANDLE_STMT, st->h.get());
        }
        if (!ok(rc)) return {}; // a driver without the call: no key known
        OdbcCursor c(st);
        std::vector<std::pair<long, std::string>> key;
        std::string index;
        for (auto& r : readAll(c)) {
            if (primary) {
                // COLUMN_NAME, KEY_SEQ
                key.emplace_back(r.size() > 4 ? static_cast<long>(r[4].toLong()) : 0, textOf(r, 3));
                continue;
            }
            // NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME
            if (r.size() < 9 || r[6].toLong() == SQL_TABLE_STAT || r[3].isNull() || r[3].toLong() != 0)
                continue;
            if (index.empty()) index = textOf(r, 5);
            if (textOf(r, 5) != index) continue;
            key.emplace_back(static_cast<long>(r[7].toLong()), textOf(r, 8));
        }
        std::sort(key.begin(), key.end());
        std::vector<std::string> names;
        for (auto& k : key)
            names.push_back(k.second);
        return names;
    }

    void requireOpen() const {
        if (!isOpen()) throw DbException(err::kInvalidConnection, "La conexión no está abierta.", kOwnSource);
    }

    // The connection moves on: the current statement's results are run out, what was read ahead (with
    // the login, or carried with the statement before) no longer answers for the next statement, and a
    // query waiting to travel with the next statement is let go.
    void releaseCurrent() {
        held_.reset();
        carried_.clear();
        if (current_) current_->release();
        current_.reset();
    }

    void readWithNext(const std::string& sql) override {
        carried_.clear();
        if (!sql.empty() && isOpen() && session_->driver->runsBatchesOfText() && onlyReads(sql)) carried_ = sql;
    }

    // Runs the query the open was given (OpenOptions::firstQuery) and keeps its rows for the session's
    // first statement. A failure keeps nothing: the statement runs when it is asked for, and fails then.
    void readFirstQuery(const std::string& sql) {
        if (sql.empty()) return;
        HeldAnswer answer{sql};
        const bool read = skipOnError([&] {
            long n = 0;
            auto cursor = execute(sql, n, commandTimeout_);
            if (!cursor) throw ownFailure(err::kCommandError, "La consulta no devolvió filas.", "HY000");
            answer.readAll(*cursor);
            releaseCurrent();
        });
        if (read && isOpen()) held_ = std::move(answer);
    }

    // A query and the one carried with it (readWithNext), in one request. The first query's answer is
    // read whole and given now, its failure being its own as ever; the carried one's, rows or failure, is
    // held for the statement after. A query answers with one result: those of the session's settings
    // ahead of them in the batch have no columns.
    std::unique_ptr<EngineCursor> executeCarrying(const std::string& sql, const std::string& carried,
                                                  int commandTimeoutSeconds) {
        statementRuns(carried);
        auto st = newStatement(commandTimeoutSeconds);
        const std::string setup = session_->pendingSetup;
        SQLRETURN rc = runStatement(st, setup + sql + "\n;\n" + carried, commandTimeoutSeconds);
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) st->fail();
        if (!setup.empty()) session_->pendingSetup.clear();
        HeldAnswer first{sql};
        rc = nextResultWithColumns(st, rc);
        if (rc == SQL_NO_DATA) throw ownFailure(err::kCommandError, "La consulta no devolvió filas.", "HY000");
        {
            OdbcCursor cursor(st);
            first.readAll(cursor);
        }
        HeldAnswer next{carried};
        catchAll(
            [&] {
                const SQLRETURN more = OCNP_ODBC(SQLMoreResults(st->h.get()), SQL_HANDLE_STMT, st->h.get());
                if (nextResultWithColumns(st, more) == SQL_NO_DATA)
                    throw ownFailure(err::kCommandError, "La consulta no devolvió filas.", "HY000");
                OdbcCursor cursor(st);
                next.readAll(cursor);
            },
            [&] { next.failure = std::current_exception(); });
        st->release();
        if (isOpen()) held_ = std::move(next);
        return first.take();
    }

    // From a result just reached (rc of the execution or of SQLMoreResults), the first one with columns:
    // SQL_NO_DATA when the batch has none left. A failure on the way is the statement's.
    SQLRETURN nextResultWithColumns(const std::shared_ptr<Statement>& st, SQLRETURN rc) {
        for (;;) {
            if (rc == SQL_NO_DATA) return rc;
            if (!ok(rc)) st->fail();
            SQLSMALLINT ncols = 0;
            if (!ok(OCNP_ODBC(SQLNumResultCols(st->h.get(), &ncols), SQL_HANDLE_STMT, st->h.get()))) st->fail();
            if (ncols > 0) return rc;
            rc = OCNP_ODBC(SQLMoreResults(st->h.get()), SQL_HANDLE_STMT, st->h.get());
        }
    }

    // What the session knows of the catalogue stays known while it only reads.
    void statementRuns(const std::string& text) {
        if (!onlyReads(text)) session_->tables.reset();
    }

    // The session's settings on their own, before a request that cannot carry them (a statement with
    // parameters goes as a call, whose settings end with it). They wait for the server as a statement
    // does: a link that went silent costs one time-out.
    void sendPendingSetup(int timeoutSeconds) {
        if (session_->pendingSetup.empty()) return;
        auto st = newStatement(timeoutSeconds);
        SQLRETURN rc = runStatement(st, session_->pendingSetup, timeoutSeconds);
        if (!ok(rc) && rc != SQL_NO_DATA) st->fail(err::kUnspecified);
        session_->pendingSetup.clear();
    }

    std::shared_ptr<Statement> newStatement(int timeoutSeconds) {
        auto st = std::make_shared<Statement>(session_);
        if (!ok(st->h.allocate(SQL_HANDLE_STMT, session_->dbc.get())))
            session_->fail(SQL_HANDLE_DBC, session_->dbc.get(), err::kUnspecified,
                           "No se pudo crear la sentencia ODBC.");
        if (timeoutSeconds > 0)
            OCNP_ODBC(SQLSetStmtAttrW(st->h.get(), SQL_ATTR_QUERY_TIMEOUT,
                                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0),
                      SQL_HANDLE_STMT, st->h.get());
        return st;
    }

    std::string infoText(const Session& s, SQLUSMALLINT what) const {
        SQLSMALLINT len = 0;
        if (!s.wide) {
            char buf[512] = {};
            if (!ok(OCNP_ODBC(SQLGetInfo(s.dbc.get(), what, buf, sizeof(buf) - 1, &len), SQL_HANDLE_DBC,
                              s.dbc.get())))
                return {};
            return buf;
        }
        SQLWCHAR buf[256] = {};
        if (!ok(OCNP_ODBC(SQLGetInfoW(s.dbc.get(), what, buf, sizeof(buf) - sizeof(SQLWCHAR), &len),
                          SQL_HANDLE_DBC, s.dbc.get())))
            return {};
        return fromWide(buf, std::char_traits<SQLWCHAR>::length(buf));
    }

    bool countsRows(const std::string& text) const { return session_->driver->countsRows(text); }

    // The system's statements as the driver takes them.
    std::vector<std::string> prepareText(const std::string& sql) {
        return session_->driver->prepare(sql, [this](const std::string& own) {
            sendPendingSetup(commandTimeout_);
            auto st = newStatement(commandTimeout_);
            if (!ok(execDirect(st->h.get(), own, session_->wide))) st->fail();
        });
    }

    std::string escapePattern(const std::string& name) const {
        if (searchEscape_.empty()) return name;
        std::string out;
        for (char c : name) {
            if (c == '_' || c == '%' || searchEscape_.find(c) == 0) out += searchEscape_;
            out += c;
        }
        return out;
    }

    static Variant nullable(const std::vector<Variant>& r, size_t i) {
        return i < r.size() ? r[i] : Variant::null();
    }

    // A driver without catalogs names the connection's one database, as defaultDatabase() does.
    Variant catalogOf(const std::vector<Variant>& r) const {
        if (auto sole = session_->driver->soleCatalog()) return Variant(*sole);
        return nullable(r, 0);
    }

    static std::vector<ColumnInfo> columnsRowsetColumns() {
        ColumnInfo isNullable;
        isNullable.name = "IS_NULLABLE";
        isNullable.adoType = adtype::kBoolean;
        isNullable.definedSize = 2;
        return {textColumn("TABLE_CATALOG"),
                textColumn("TABLE_SCHEMA"),
                textColumn("TABLE_NAME"),
                textColumn("COLUMN_NAME"),
                intColumn("ORDINAL_POSITION"),
                intColumn("DATA_TYPE"),
                isNullable};
    }

    void bind(Statement& st, SQLUSMALLINT n, const Variant& v, ParameterBuffer& b) {
        SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR, digits = 0;
        SQLULEN size = 1;
        auto store = [&b](const void* p, size_t bytes) {
            b.data.assign(static_cast<const char*>(p), static_cast<const char*>(p) + bytes);
            b.indicator = static_cast<SQLLEN>(bytes);
        };
        auto storeText = [&](const std::string& s) {
            WideString w = toWide(s);
            store(w.c_str(), (w.size() + 1) * sizeof(SQLWCHAR));
            b.indicator = static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR));
            cType = SQL_C_WCHAR;
            sqlType = w.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            size = std::max<size_t>(w.size(), 1);
        };
        const auto& s = v.storage();
        if (v.isNull() || v.isEmpty()) {
            b.data.assign(sizeof(SQLWCHAR), 0);
            b.indicator = SQL_NULL_DATA;
        } else if (auto* i = std::get_if<int64_t>(&s)) {
            SQLBIGINT x = *i;
            store(&x, sizeof(x));
            cType = SQL_C_SBIGINT, sqlType = SQL_BIGINT, size = 19;
        } else if (auto* d = std::get_if<double>(&s)) {
            store(d, sizeof(*d));
            cType = SQL_C_DOUBLE, sqlType = SQL_DOUBLE, size = 15;
        } else if (auto* c = std::get_if<Currency>(&s)) {
            std::string t = c->toString();
            store(t.c_str(), t.size() + 1);
            b.indicator = static_cast<SQLLEN>(t.size());
            cType = SQL_C_CHAR, sqlType = SQL_DECIMAL, size = 19, digits = 4;
        } else if (auto* dt = std::get_if<DateTime>(&s)) {
            if (const auto text = session_->driver->dateParameterText(*dt)) {
                storeText(*text);
            } else {
                CivilTime c = dt->civil();
                SQL_TIMESTAMP_STRUCT ts{};
                ts.year = static_cast<SQLSMALLINT>(c.year), ts.month = static_cast<SQLUSMALLINT>(c.month),
                ts.day = static_cast<SQLUSMALLINT>(c.day), ts.hour = static_cast<SQLUSMALLINT>(c.hour),
                ts.minute = static_cast<SQLUSMALLINT>(c.minute),
                ts.second = static_cast<SQLUSMALLINT>(c.second);
                ts.fraction = static_cast<SQLUINTEGER>(dt->millisecond()) * 1000000u;
                store(&ts, sizeof(ts));
                // Milliseconds travel too (a datetime's own precision).
                cType = SQL_C_TYPE_TIMESTAMP, sqlType = SQL_TYPE_TIMESTAMP, size = 23, digits = 3;
            }
        } else if (auto* bo = std::get_if<bool>(&s)) {
            unsigned char x = *bo ? 1 : 0;
            store(&x, 1);
            cType = SQL_C_BIT, sqlType = SQL_BIT, size = 1;
        } else if (auto* t = std::get_if<std::string>(&s)) {
            storeText(*t);
        } else {
            throw DbException(err::kInvalidArgument, "Un objeto no puede usarse como valor de un parámetro.",
                              kOwnSource);
        }
        if (!ok(OCNP_ODBC(SQLBindParameter(st.h.get(), n, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                           b.data.data(), static_cast<SQLLEN>(b.data.size()), &b.indicator),
                          SQL_HANDLE_STMT, st.h.get())))
            st.fail();
    }

    void setAutocommit(bool on) {
        SQLRETURN rc = OCNP_ODBC(SQLSetConnectAttrW(session_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                                        on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                                    0),
                                 SQL_HANDLE_DBC, session_->dbc.get());
        if (!ok(rc))
            session_->fail(SQL_HANDLE_DBC, session_->dbc.get(), err::kUnspecified,
                           "No se pudo cambiar el modo de transacción.");
    }

    void endTransaction(SQLSMALLINT how) {
        requireOpen();
        releaseCurrent();
        if (!session_->inTransaction)
            throw ownFailure(err::kUnspecified, "No hay ninguna transacción activa.", "25000");
        SQLRETURN rc = OCNP_ODBC(SQLEndTran(SQL_HANDLE_DBC, session_->dbc.get(), how), SQL_HANDLE_DBC,
                                 session_->dbc.get());
        if (!ok(rc)) {
            cleanUpOnError(
                [&] {
                    session_->fail(SQL_HANDLE_DBC, session_->dbc.get(), err::kUnspecified,
                                   "No se pudo terminar la transacción.");
                },
                [&] {
                    session_->inTransaction = false;
                    OCNP_ODBC(SQLSetConnectAttrW(
                                  session_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0),
                              SQL_HANDLE_DBC, session_->dbc.get());
                });
        }
        session_->inTransaction = false;
        setAutocommit(true);
    }

    [[noreturn]] void failOpen(Session& s, const odbc::DriverString& ds) {
        auto records = readDiagnostics(SQL_HANDLE_DBC, s.dbc.get(), s.source, err::kUnspecified, s.wide);
        s.driver->explainOpenFailure(records, s.source);
        // A driver the manager cannot load leaves only a warning ("Can't open lib"): say what it means.
        const bool onlyWarnings = std::all_of(records.begin(), records.end(), [](const ErrorRecord& r) {
            return r.sqlState.rfind("01", 0) == 0;
        });
        if (onlyWarnings && !records.empty() && !ds.driver.empty())
            records.insert(records.begin(), ErrorRecord{err::kUnspecified,
                                                        "No se encontró el controlador ODBC \"" + ds.driver +
                                                            "\" o no se puede cargar.",
                                                        s.source, "IM002", 0});
        if (records.empty())
            records.push_back(
                ErrorRecord{err::kUnspecified, "No se pudo abrir la conexión ODBC.", s.source, "08001", 0});
        // Not connected: the driver cannot tell whether a link was made and then lost.
        s.driver->putInOperatorWords(records, s.driver->connectionLost(records, std::nullopt));
        std::string description = records.front().description;
        bool unknownDriver = false;
        for (const auto& r : records)
            unknownDriver = unknownDriver || r.sqlState == "IM002" || r.sqlState == "01000";
        if (unknownDriver && !ds.driver.empty() && records.front().sqlState != "42000")
            description = "No se encontró el controlador ODBC \"" + ds.driver + "\": " + description;
        else if (!ds.server.empty())
            description = "No se pudo conectar con \"" + ds.server + "\": " + description;
        // The server answered and refused the login or the database: not a connection that can be
        // waited for, and the layer above must not treat it as one.
        long number = err::kUnspecified;
        for (const auto& r : records)
            if (r.sqlState == "28000" || r.nativeError == err::kNativeCannotOpenDatabase || r.nativeError == 18456)
                number = err::kAuthFailed;
        for (auto& r : records)
            r.number = number;
        DbException e(number, description, s.source, records);
        e.withDetail(engineWords(records));
        throw e;
    }

    ConnectionString cs_;
    std::string driverName_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<Statement> current_;
    // A query's answer read ahead (with the login, or carried with the statement before), while it
    // answers for the session's next statement: its rows, or the failure it met.
    struct HeldAnswer {
        explicit HeldAnswer(std::string query) : sql(std::move(query)) {}
        std::string sql;
        std::vector<ColumnInfo> columns;
        std::vector<std::vector<Variant>> rows;
        std::exception_ptr failure;

        void readAll(EngineCursor& cursor) {
            columns = cursor.columns();
            while (cursor.fetch()) {
                std::vector<Variant> row;
                row.reserve(columns.size());
                for (size_t i = 0; i < columns.size(); ++i)
                    row.push_back(cursor.value(i));
                rows.push_back(std::move(row));
            }
        }
        std::unique_ptr<EngineCursor> take() {
            if (failure) std::rethrow_exception(failure);
            return std::make_unique<MemoryCursor>(std::move(columns), std::move(rows));
        }
    };
    std::optional<HeldAnswer> held_;
    std::string carried_; // the query to travel with the next statement (readWithNext)
    std::string searchEscape_;
    int commandTimeout_ = 30;
};

} // namespace

std::unique_ptr<EngineConnection> makeOdbcEngine(const ConnectionString& cs) {
    return std::make_unique<OdbcConnection>(cs);
}

} // namespace ocnp::data
