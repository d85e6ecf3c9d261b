#include "TdsSession.h"

#include "TdsRules.h"
#include "TdsTypes.h"
#include "base/AsciiText.h"
#include "base/Cp1252.h"
#include "base/DateTime.h"
#include "base/StatementPoll.h"
#include "data/engines/embedded/EmbeddedConnection.h"

#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace ocnp::tds {

namespace {

namespace token {
constexpr uint8_t kColMetadata = 0x81, kReturnStatus = 0x79, kError = 0xAA, kInfo = 0xAB, kLoginAck = 0xAD,
                  kRow = 0xD1, kNbcRow = 0xD2, kEnvChange = 0xE3, kDone = 0xFD, kDoneProc = 0xFE,
                  kDoneInProc = 0xFF;
}
namespace done {
constexpr uint16_t kFinal = 0x0000, kMore = 0x0001, kError = 0x0002, kCount = 0x0010, kAttention = 0x0020;
}

const char* const kServerName = "OCNPTDS";

// The link of the session whose statement runs on this thread. The engine polls while a lock or a long
// computation holds a statement up; input waiting on the link then is the client's ATTENTION (it sends
// nothing else before the reply), and the statement is given up as SQL Server does.
thread_local const Link* tRunningLink = nullptr;

void pollForAttention() {
    static std::once_flag once;
    std::call_once(once, [] { setStatementPoll([] { return tRunningLink && tRunningLink->pending(); }); });
}

struct RunningOn {
    explicit RunningOn(const Link& link) { tRunningLink = &link; }
    ~RunningOn() { tRunningLink = nullptr; }
    RunningOn(const RunningOn&) = delete;
    RunningOn& operator=(const RunningOn&) = delete;
};

// Without the white space and the semicolons at either end: a statement as a batch's part holds it.
std::string trimWhiteSpaceAndSemicolons(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n;");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n;");
    return s.substr(b, e - b + 1);
}

// Session languages and the date order each one reads day/month texts in.
struct Language {
    const char* name;
    bool monthFirst;
};
const Language kLanguages[] = {{"us_english", true}, {"English", true},   {"British", false},
                               {"Español", false},   {"Spanish", false},  {"Deutsch", false},
                               {"Français", false},  {"Italiano", false}, {"Português", false}};

const Language* findLanguage(const std::string& name) {
    for (const auto& l : kLanguages)
        if (equalNoCase(l.name, name)) return &l;
    return nullptr;
}

// The quoted name in an engine message such as "no such table: X" or "near \"X\": syntax error".
std::string nameIn(const std::string& msg) {
    static const std::regex afterColon(R"(:\s*([^\s:]+)\s*$)");
    static const std::regex quoted(R"re("([^"]*)")re");
    std::smatch m;
    if (std::regex_search(msg, m, quoted)) return m[1];
    if (std::regex_search(msg, m, afterColon)) return m[1];
    return msg;
}

std::string firstWord(const std::string& sql) {
    std::string t = trimWhiteSpaceAndSemicolons(sql);
    size_t e = t.find_first_of(" \t\r\n(");
    return upperAscii(t.substr(0, e));
}

ServerMessage messageFor(const data::ErrorRecord& r, const std::string& sql, const std::string& database,
                         bool truncationAs2628) {
    ServerMessage m;
    // The engine's own words, as a server words its messages (the operator's text is the client's business).
    const std::string& said = r.engineText.empty() ? r.description : r.engineText;
    m.number = static_cast<int32_t>(r.nativeError);
    const std::string verb = firstWord(sql);
    switch (r.nativeError) {
    case 208:
        // The server's own words (a name in another case than its object's) or the engine's.
        m.text = said.rfind("Invalid object name '", 0) == 0 ? said : "Invalid object name '" + nameIn(said) + "'.";
        break;
    case 207:
        m.text = said.rfind("Invalid column name '", 0) == 0 ? said : "Invalid column name '" + nameIn(said) + "'.";
        break;
    case 102:
        m.severity = 15;
        m.text = "Incorrect syntax near '" + nameIn(said) + "'.";
        break;
    case 2627: {
        m.severity = 14;
        std::string object = nameIn(said);
        object = object.substr(0, object.find('.'));
        m.text = "Violation of PRIMARY KEY or UNIQUE KEY constraint on object 'dbo." + object +
                 "'. Cannot insert duplicate key in object 'dbo." + object + "'.";
        break;
    }
    case 515:
    case 547:
        if (auto at = said.find("NOT NULL constraint failed: "); at != std::string::npos) {
            // SQL Server's own number for a NULL in a column that takes none.
            const std::string column = said.substr(at + 27);
            const auto dot = column.find('.');
            m.number = 515;
            m.state = 2;
            m.text = "Cannot insert the value NULL into column '" + column.substr(dot + 1) + "', table '" +
                     database + ".dbo." + column.substr(0, dot) + "'; column does not allow nulls. " + verb +
                     " fails.";
            break;
        }
        m.state = 0;
        m.text = "The " + verb + " statement conflicted with a constraint (" + said + ").";
        break;
    case 8152:
        if (truncationAs2628) {
            m.number = 2628;
            m.text = "String or binary data would be truncated (" + said + ").";
            break;
        }
        m.state = 14;
        m.text = "String or binary data would be truncated.";
        break;
    case 242:
        m.state = 3;
        m.text = "The conversion of a varchar data type to a datetime data type resulted in an out-of-range "
                 "value.";
        break;
    case 245:
        m.text = said;
        break;
    case 8115:
        m.state = 8;
        m.text = "Arithmetic overflow error converting numeric to data type numeric.";
        break;
    case 3902:
        m.text = "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.";
        break;
    case 3903:
        m.text = "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.";
        break;
    case 0:
        m.number = 50000;
        m.text = said;
        break;
    default:
        m.text = said;
    }
    if (m.number < 0) m.number = 50000; // the engine's own failures (busy, ...) have no server number
    return m;
}

// Statements SQL Server ends with "The statement has been terminated." after their error.
bool terminatesStatement(long native) {
    return native == 2627 || native == 547 || native == 8152 || native == 2628 || native == 515 ||
           native == 8115 || native == 241 || native == 242 || native == 245;
}

// A text literal of the session's dialect for a parameter value (used where a parameterised statement
// returns rows and must run as a batch).
std::string literal(const Variant& v) {
    const auto& s = v.storage();
    if (v.isNull() || v.isEmpty()) return "NULL";
    if (auto* i = std::get_if<int64_t>(&s)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&s)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (auto* c = std::get_if<Currency>(&s)) {
        const int64_t raw = c->raw();
        const uint64_t mag = raw < 0 ? static_cast<uint64_t>(-raw) : static_cast<uint64_t>(raw);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%s%llu.%04llu", raw < 0 ? "-" : "",
                      static_cast<unsigned long long>(mag / 10000),
                      static_cast<unsigned long long>(mag % 10000));
        return buf;
    }
    if (auto* b = std::get_if<bool>(&s)) return *b ? "1" : "0";
    if (auto* dt = std::get_if<DateTime>(&s)) return "'" + dt->toIso() + "'";
    std::string text = v.toString(), out = "N'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Replaces each @name of `params` in the statement (outside quotes and comments) with `?` (placeholders
// in the order they appear) or with the value's literal.
std::string bindNames(const std::string& sql, const std::map<std::string, Variant>& params, bool asLiterals,
                      std::vector<Variant>& ordered) {
    std::string out;
    for (size_t i = 0; i < sql.size();) {
        char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == close) {
                    if (j + 1 < sql.size() && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.append(sql, i, j + 1 - i);
            i = j + 1;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            if (j == std::string::npos) j = sql.size();
            out.append(sql, i, j - i);
            i = j;
        } else if (c == '@' && (i + 1 >= sql.size() || sql[i + 1] != '@')) {
            size_t j = i + 1;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
                ++j;
            auto it = params.find(upperAscii(sql.substr(i, j - i)));
            if (it == params.end()) {
                out.append(sql, i, j - i);
            } else if (asLiterals) {
                out += literal(it->second);
            } else {
                out += '?';
                ordered.push_back(it->second);
            }
            i = j;
        } else if (c == '@') {
            size_t j = i + 2;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
                ++j;
            out.append(sql, i, j - i);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Splits a batch at the semicolons that end statements (outside quotes and comments).
std::vector<std::string> splitStatements(const std::string& sql) {
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            cur += c;
            for (++i; i < sql.size(); ++i) {
                cur += sql[i];
                if (sql[i] == close) {
                    if (i + 1 < sql.size() && sql[i + 1] == close) {
                        cur += sql[++i];
                        continue;
                    }
                    break;
                }
            }
        } else if (c == ';') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const std::string& p) { return trimWhiteSpaceAndSemicolons(p).empty(); }),
                parts.end());
    return parts;
}

bool likeMatch(const std::string& pattern, const std::string& text) {
    // % and _ with [x] escapes, ignoring case, as SQL Server's catalog procedures match names.
    std::function<bool(size_t, size_t)> m = [&](size_t p, size_t t) -> bool {
        if (p == pattern.size()) return t == text.size();
        if (pattern[p] == '%') {
            for (size_t k = t; k <= text.size(); ++k)
                if (m(p + 1, k)) return true;
            return false;
        }
        if (t == text.size()) return false;
        if (pattern[p] == '_') return m(p + 1, t + 1);
        if (pattern[p] == '[' && p + 2 < pattern.size() && pattern[p + 2] == ']')
            return lowerAscii(pattern[p + 1]) == lowerAscii(text[t]) && m(p + 3, t + 1);
        return lowerAscii(pattern[p]) == lowerAscii(text[t]) && m(p + 1, t + 1);
    };
    return m(0, 0);
}

// An ended session (the link was cut on purpose or the client went away).
struct SessionEnd {};
// A session that has just gone silent: nothing more of the reply is sent.
struct GoneSilent {};

} // namespace

// ---------------------------------------------------------------------------------------------

void ServerState::arm(KillPoint k) {
    std::lock_guard<std::mutex> g(mu_);
    k.match = upperAscii(k.match);
    armed_.push_back(std::move(k));
}

bool ServerState::take(const std::string& sql, KillPoint& out) {
    std::lock_guard<std::mutex> g(mu_);
    const std::string u = upperAscii(sql);
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (u.find(it->match) != std::string::npos) {
            out = *it;
            armed_.erase(it);
            return true;
        }
    }
    return false;
}

bool ServerState::takeSilent(const std::string& sql) {
    std::lock_guard<std::mutex> g(mu_);
    const std::string u = upperAscii(sql);
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (it->when == KillPoint::When::Silent && u.find(it->match) != std::string::npos) {
            armed_.erase(it);
            return true;
        }
    }
    return false;
}

void ServerState::add(Session* s) {
    std::lock_guard<std::mutex> g(mu_);
    sessions_.push_back(s);
}

void ServerState::remove(Session* s) {
    std::lock_guard<std::mutex> g(mu_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), s), sessions_.end());
}

int ServerState::killAll() {
    std::lock_guard<std::mutex> g(mu_);
    for (Session* s : sessions_)
        s->cut();
    return static_cast<int>(sessions_.size());
}

int ServerState::silenceAll() {
    std::lock_guard<std::mutex> g(mu_);
    for (Session* s : sessions_)
        s->silence();
    return static_cast<int>(sessions_.size());
}

int ServerState::live() {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(sessions_.size());
}

// ---------------------------------------------------------------------------------------------

struct Session::Impl {
    std::unique_ptr<TlsSession> tls; // the link's TLS session, when the login negotiated one
    Link link;
    ServerState& server;
    SqlServerRules rules; // outlives the engine's connection, which calls its checks
    data::EmbeddedConnection engine;
    std::string user, database, language = "us_english";
    bool monthFirst = true;
    // @@TRANCOUNT: transactions begun through the driver's requests or as text (BEGIN TRANSACTION) and not
    // yet ended; the engine's own transaction is open while it is above 0.
    int tranCount = 0;
    uint64_t transactionId = 0;
    bool xactAbort = false;       // SET XACT_ABORT ON: a run-time error ends the transaction and the batch
    bool nocount = false; // SET NOCOUNT ON (or the server's user options): DONE tokens carry no row count
    bool userTriggerRan = false;  // a trigger of the database fired during the statement under way
    sqlite3* tracedHandle = nullptr;
    std::atomic<bool> silent{false}; // the session answers nothing any more (`silence`)
    Variant scopeIdentity = Variant::null(); // SCOPE_IDENTITY(): the last insert of the request under way
    int isolationLevel = 2;                  // as sys.dm_exec_sessions numbers them: 2 read committed
    Writer out;

    Impl(int fd, uint16_t spid, ServerState& s) : link(fd), server(s), nocount(s.nocountByDefault) {
        link.spid = spid;
        pollForAttention();
    }

    // Before a statement: the checks are on the engine's connection as it is now, and up to date.
    void prepareChecks() {
        // A lock met here gives way to the client's ATTENTION, as the statement's own wait does.
        const RunningOn running(link);
        if (rules.connection() != engine.handle()) rules.attach(engine.handle(), database);
        rules.prepare([&] { return link.pending(); });
        watchTriggers();
        userTriggerRan = false;
    }

    // The engine names each trigger as it fires (SQLite's statement trace says "-- TRIGGER name"): a trigger
    // of the database, not one of the server's own checks (ocnp_srv_...), marks the statement under way.
    void watchTriggers() {
        if (tracedHandle == engine.handle()) return;
        tracedHandle = engine.handle();
        sqlite3_trace_v2(
            tracedHandle, SQLITE_TRACE_STMT,
            [](unsigned, void* self, void*, void* text) {
                const char* t = static_cast<const char*>(text);
                static const char kTrigger[] = "-- TRIGGER ";
                if (t && std::strncmp(t, kTrigger, sizeof kTrigger - 1) == 0 &&
                    std::strncmp(t + sizeof kTrigger - 1, "ocnp_srv_", 9) != 0)
                    static_cast<Impl*>(self)->userTriggerRan = true;
                return 0;
            },
            this);
    }

    // The session's reading of day/month texts, in the engine's translation and in the checks.
    void setDateOrder(bool readMonthFirst) {
        monthFirst = readMonthFirst;
        engine.setDateOrder(monthFirst ? data::dialect::DateOrder::MonthDayYear
                                       : data::dialect::DateOrder::DayMonthYear);
        rules.setMonthFirst(monthFirst);
    }

    // ---- tokens ----
    void envChange(uint8_t type, const std::string& newValue, const std::string& oldValue) {
        Writer body;
        body.u8(type);
        body.bVarchar(newValue);
        body.bVarchar(oldValue);
        out.u8(token::kEnvChange);
        out.u16(static_cast<uint16_t>(body.size()));
        out.raw(body.bytes.data(), body.size());
    }
    void envChangeBytes(uint8_t type, const std::vector<uint8_t>& newValue,
                        const std::vector<uint8_t>& oldValue) {
        out.u8(token::kEnvChange);
        out.u16(static_cast<uint16_t>(1 + 1 + newValue.size() + 1 + oldValue.size()));
        out.u8(type);
        out.u8(static_cast<uint8_t>(newValue.size()));
        out.raw(newValue.data(), newValue.size());
        out.u8(static_cast<uint8_t>(oldValue.size()));
        out.raw(oldValue.data(), oldValue.size());
    }
    void message(uint8_t tok, const ServerMessage& m) {
        Writer body;
        body.i32(m.number);
        body.u8(m.state);
        body.u8(m.severity);
        body.usVarchar(m.text);
        body.bVarchar(kServerName);
        body.bVarchar("");
        body.u32(1); // line number
        out.u8(tok);
        out.u16(static_cast<uint16_t>(body.size()));
        out.raw(body.bytes.data(), body.size());
    }
    void info(int32_t number, const std::string& text) { message(token::kInfo, {number, 1, 0, text}); }
    void error(const ServerMessage& m) { message(m.severity <= 10 ? token::kInfo : token::kError, m); }
    void doneToken(uint8_t tok, uint16_t status, uint64_t count, uint16_t cmd = 0xC1) {
        status = withoutCountUnderNocount(status);
        out.u8(tok);
        out.u16(status);
        out.u16(cmd);
        out.u64(count);
    }

    // Under NOCOUNT no DONE says how many rows a statement read or changed: the driver's row count is then
    // unknown (-1), as a server whose user options set NOCOUNT answers.
    uint16_t withoutCountUnderNocount(uint16_t status) const {
        return nocount ? static_cast<uint16_t>(status & ~done::kCount) : status;
    }

    // The session's isolation level: SET TRANSACTION ISOLATION LEVEL, and the query that reads it back
    // (sys.dm_exec_sessions' transaction_isolation_level of the session's own row). True when answered.
    bool isolationStatement(const std::string& s, uint8_t doneTok) {
        static const std::regex set(
            R"(^SET\s+TRANSACTION\s+ISOLATION\s+LEVEL\s+(READ\s+UNCOMMITTED|READ\s+COMMITTED|REPEATABLE\s+READ|SERIALIZABLE|SNAPSHOT)$)",
            std::regex::icase);
        static const std::regex read(
            R"(^SELECT\s+transaction_isolation_level\s+FROM\s+sys\.dm_exec_sessions\s+WHERE\s+session_id\s*=\s*@@SPID$)",
            std::regex::icase);
        std::smatch m;
        if (std::regex_match(s, m, set)) {
            const std::string level = upperAscii(m[1]);
            isolationLevel = level.find("UNCOMMITTED") != std::string::npos  ? 1
                             : level.find("COMMITTED") != std::string::npos  ? 2
                             : level.find("REPEATABLE") != std::string::npos ? 3
                             : level == "SERIALIZABLE"                       ? 4
                                                                             : 5;
            doneToken(doneTok, done::kMore, 0);
            return true;
        }
        if (!std::regex_match(s, read)) return false;
        data::ColumnInfo c;
        c.name = "transaction_isolation_level";
        c.adoType = data::adtype::kInteger;
        const TdsColumn col = describeColumn(c, "SMALLINT");
        sendColumns({col});
        out.u8(token::kRow);
        putValue(out, col, Variant(isolationLevel));
        doneToken(doneTok, done::kMore | done::kCount, 1);
        return true;
    }

    // ---- login ----
    // Answers PRELOGIN; returns what the login goes on with as to encryption.
    Encryption prelogin(const std::vector<uint8_t>& request) {
        const TlsServer::Answer encryption = server.tls.answer(preloginEncryption(request));
        // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS (off), terminator.
        const uint8_t options = 5;
        uint16_t at = options * 5 + 1;
        Writer w;
        auto option = [&](uint8_t token, uint16_t len) {
            w.u8(token);
            w.u8(static_cast<uint8_t>(at >> 8));
            w.u8(static_cast<uint8_t>(at & 0xFF));
            w.u8(static_cast<uint8_t>(len >> 8));
            w.u8(static_cast<uint8_t>(len & 0xFF));
            at = static_cast<uint16_t>(at + len);
        };
        option(0, 6);
        option(1, 1);
        option(2, 1);
        option(3, 0);
        option(4, 1);
        w.u8(0xFF);
        const uint8_t version[6] = {15, 0, 0x07, 0xD0, 0, 0}; // 15.0.2000
        w.raw(version, 6);
        w.u8(encryption.option);
        w.u8(0);
        w.u8(0);
        link.finish(w);
        return encryption.mode;
    }

    static std::string decodePassword(const std::vector<uint8_t>& b, size_t at, size_t chars) {
        std::u16string w;
        for (size_t i = 0; i < chars && at + 2 * i + 1 < b.size(); ++i) {
            // The client swapped each byte's halves and then XORed it with 0xA5.
            auto un = [](uint8_t x) {
                x = static_cast<uint8_t>(x ^ 0xA5);
                return static_cast<uint8_t>(((x & 0x0F) << 4) | (x >> 4));
            };
            w.push_back(static_cast<char16_t>(un(b[at + 2 * i]) | (un(b[at + 2 * i + 1]) << 8)));
        }
        return utf16ToUtf8(w);
    }

    bool login(const std::vector<uint8_t>& b) {
        Reader r(b);
        r.skip(4); // length
        r.skip(4); // TDS version
        const uint32_t packetSize = r.u32();
        r.skip(4 + 4 + 4 + 4 + 4 + 4); // program version, pid, connection id, flags, time zone, lcid
        auto field = [&](size_t offsetAt) {
            Reader f(b, offsetAt);
            const uint16_t at = f.u16(), len = f.u16();
            return std::pair<size_t, size_t>{at, len};
        };
        auto text = [&](size_t offsetAt) {
            auto [at, len] = field(offsetAt);
            Reader t(b, at);
            return t.ucs2(len);
        };
        user = text(40);
        auto [pat, plen] = field(44);
        const std::string password = decodePassword(b, pat, plen);
        const std::string requestedLanguage = text(64);
        const std::string requestedDatabase = text(68);
        link.setPacketSize(packetSize == 0 ? 4096 : std::min<uint32_t>(packetSize, 32767));

        auto refuse = [&](const ServerMessage& m) {
            error(m);
            doneToken(token::kDone, done::kError, 0, 0);
            link.finish(out);
            return false;
        };
        auto it = server.logins.find(user);
        if (it == server.logins.end() || it->second != password)
            return refuse({18456, 1, 14, "Login failed for user '" + user + "'."});
        if (!requestedLanguage.empty()) {
            const Language* l = findLanguage(requestedLanguage);
            if (!l) return refuse({18456, 1, 14, "Login failed for user '" + user + "'."});
            language = l->name;
            monthFirst = l->monthFirst;
        }
        database = requestedDatabase.empty() ? server.defaultDatabase : requestedDatabase;
        try {
            data::OpenOptions o;
            o.conn = data::ConnectionString::parse(
                "Provider=SQLOLEDB;Server=(embedded);Database=" + database + ";");
            // The engine opens a file without waiting for another session's write; SQL Server does not
            // refuse a login for that, so the open is tried again for a while.
            for (int attempt = 0;; ++attempt) {
                try {
                    engine.open(o);
                    break;
                } catch (const data::DbException& e) {
                    if (attempt >= 200 || e.detail().find("locked") == std::string::npos) throw;
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
            }
            rules.attach(engine.handle(), database);
            rules.setTruncationAs2628(server.truncationAs2628);
            rules.setCaseSensitive(server.caseSensitive);
            setDateOrder(monthFirst);
        } catch (const data::DbException&) {
            error({4060, 1, 11,
                   "Cannot open database \"" + database + "\" requested by the login. The login failed."});
            return refuse({18456, 1, 14, "Login failed for user '" + user + "'."});
        }
        server.requests.loggedIn(link.spid, database);
        envChange(1, database, "master");
        info(5701, "Changed database context to '" + database + "'.");
        {
            Writer c;
            putCollation(c, server.caseSensitive);
            envChangeBytes(7, c.bytes, {});
        }
        envChange(2, language, "");
        info(5703, "Changed language setting to " + language + ".");
        Writer ack;
        ack.u8(1);                                              // SQL_TSQL
        ack.u8(0x74), ack.u8(0x00), ack.u8(0x00), ack.u8(0x04); // TDS 7.4
        ack.bVarchar("Microsoft SQL Server");
        ack.u8(15), ack.u8(0), ack.u8(0x07), ack.u8(0xD0);
        out.u8(token::kLoginAck);
        out.u16(static_cast<uint16_t>(ack.size()));
        out.raw(ack.bytes.data(), ack.size());
        envChange(4, std::to_string(link.packetSize()), std::to_string(link.packetSize()));
        doneToken(token::kDone, done::kFinal, 0, 0);
        link.finish(out);
        return true;
    }

    // ---- statements ----
    static void skipAllHeaders(Reader& r) {
        const uint32_t total = r.u32();
        if (total < 4) throw WireError("ALL_HEADERS no válido");
        r.skip(total - 4);
    }

    void cutLink() {
        ::shutdown(link.fd(), SHUT_RDWR);
        throw SessionEnd{};
    }

    // Sends one result: its columns and rows, then DONE (or DONEINPROC inside a procedure). The rows are
    // read first, so that a column the engine typed from its first value fits every value.
    // `cut` ends the link after some rows (MidRead) or fails the statement after them (LateError); false
    // when the batch ends there.
    bool sendResult(data::EngineCursor& cur, uint8_t doneTok, const KillPoint* cut) {
        std::vector<TdsColumn> cols;
        std::vector<bool> fromEngine;
        for (const auto& c : cur.columns()) {
            const std::string declared = declaredType(c);
            cols.push_back(describeColumn(c, declared));
            fromEngine.push_back(declared.empty());
            // An expression without an alias has no name on SQL Server (the engine names it by its text).
            if (c.baseColumn.empty() && c.name.find_first_of("()+-*/' ") != std::string::npos)
                cols.back().name.clear();
        }
        std::vector<std::vector<Variant>> rows;
        while (cur.fetch()) {
            std::vector<Variant> row(cols.size());
            for (size_t i = 0; i < cols.size(); ++i) {
                row[i] = cur.value(i);
                if (fromEngine[i]) widenForValue(cols[i], row[i]);
            }
            rows.push_back(std::move(row));
        }
        sendColumns(cols);
        uint64_t sent = 0;
        for (const auto& row : rows) {
            if (cut && static_cast<long>(sent) == cut->rows) {
                link.flushAll(out); // the rows so far reach the client before what follows
                if (cut->when == KillPoint::When::MidRead) cutLink(); // the rest of the message never comes
                return lateError(cut->number, sent, doneTok);
            }
            putRow(cols, row);
            ++sent;
            if (out.size() >= link.packetSize()) {
                if (silent) throw GoneSilent{}; // the rest of the result never comes
                link.flushFull(out);
                if (link.pending()) {
                    attention();
                    return false;
                }
            }
        }
        doneToken(doneTok, static_cast<uint16_t>(done::kMore | counted()), sent);
        return true;
    }

    // An error met while the rows of a result were being produced, after `sent` of them went: SQL Server
    // streams rows as it makes them, so the first ones reach the client before the error. A deadlock victim
    // (1205) loses its transaction; a conversion error on a late row (245, 8114) ends the batch.
    bool lateError(int32_t number, uint64_t sent, uint8_t doneTok) {
        if (number == 1205) {
            rollBackAll();
            error(deadlockMessage());
        } else if (number == 245) {
            error({245, 1, 16, "Conversion failed when converting the varchar value 'x' to data type int."});
        } else {
            error({8114, 5, 16, "Error converting data type varchar to numeric."});
        }
        doneToken(doneTok, static_cast<uint16_t>(done::kMore | done::kError | counted()), sent);
        return false;
    }

    // One row: as NBCROW (a bitmap of the nulls, then the other values) when that is shorter than a ROW
    // with every null written out, as SQL Server sends rows with many nulls; else as ROW.
    void putRow(const std::vector<TdsColumn>& cols, const std::vector<Variant>& row) {
        Writer values, nulls;
        std::vector<size_t> ends;
        std::vector<uint8_t> bitmap((cols.size() + 7) / 8);
        for (size_t i = 0; i < cols.size(); ++i) {
            const size_t start = values.size();
            bool null = row[i].isNull() || row[i].isEmpty();
            if (!null) {
                try {
                    putValue(values, cols[i], row[i]);
                } catch (const std::exception&) {
                    // A stored value the column's type cannot hold: SQL Server would not have stored it.
                    values.bytes.resize(start);
                    null = true;
                }
            }
            if (null) {
                bitmap[i / 8] = static_cast<uint8_t>(bitmap[i / 8] | (1u << (i % 8)));
                putValue(nulls, cols[i], Variant::null());
            }
            ends.push_back(values.size());
        }
        if (nulls.size() > bitmap.size()) {
            out.u8(token::kNbcRow);
            out.raw(bitmap.data(), bitmap.size());
            out.raw(values.bytes.data(), values.size());
            return;
        }
        out.u8(token::kRow);
        size_t start = 0;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (bitmap[i / 8] & (1u << (i % 8)))
                putValue(out, cols[i], Variant::null());
            else
                out.raw(values.bytes.data() + start, ends[i] - start);
            start = ends[i];
        }
    }

    void sendColumns(const std::vector<TdsColumn>& cols) {
        out.u8(token::kColMetadata);
        out.u16(static_cast<uint16_t>(cols.size()));
        for (const auto& c : cols)
            putColumnMetadata(out, c);
    }

    // The client cancelled: the rows not yet sent are dropped and the cancel acknowledged.
    void attention() {
        std::vector<uint8_t> p;
        link.readMessage(p);
        out.bytes.clear();
        doneToken(token::kDone, done::kAttention, 0);
        link.finish(out);
        throw AttentionDone{};
    }
    struct AttentionDone {};

    std::string declaredType(const data::ColumnInfo& c) {
        if (c.baseTable.empty() || c.baseColumn.empty()) return {};
        const char* decl = nullptr;
        if (sqlite3_table_column_metadata(engine.handle(), nullptr, c.baseTable.c_str(), c.baseColumn.c_str(),
                                          &decl, nullptr, nullptr, nullptr, nullptr) != SQLITE_OK)
            return {};
        return decl ? decl : "";
    }

    // Sends the statement's error (the one a check raised, else the engine's) and its DONE; true when it
    // ends the batch.
    bool fail(const data::DbException& e, const std::string& sql, uint8_t doneTok) {
        long native = 0;
        if (auto raised = rules.takeRaised()) {
            error(*raised);
            native = raised->number;
        } else if (!e.records().empty()) {
            for (const auto& r : e.records())
                error(messageFor(r, sql, database, server.truncationAs2628));
            native = e.records()[0].nativeError;
        } else {
            error({50000, 1, 16, e.description()});
        }
        const std::string verb = firstWord(sql);
        const bool changes = verb == "INSERT" || verb == "UPDATE" || verb == "DELETE" || verb == "MERGE";
        if (changes && terminatesStatement(native)) info(3621, "The statement has been terminated.");
        // XACT_ABORT is on inside a trigger whatever the session says, and on for the session once it sets
        // it: a run-time error then ends the whole transaction (its ENVCHANGE before the statement's DONE)
        // and the batch; compile errors do not.
        const bool runTime = terminatesStatement(native) ||
                             (abortsBatch(static_cast<int32_t>(native)) && !isCompileError(static_cast<int32_t>(native)));
        const bool doomed = runTime && (userTriggerRan || xactAbort);
        if (doomed) rollBackAll();
        doneToken(doneTok, static_cast<uint16_t>(done::kMore | done::kError), 0);
        return doomed || abortsBatch(static_cast<int32_t>(native));
    }

    // An error found before the statement ran, answered as if it had run.
    bool refuse(const ServerMessage& m, const std::string& sql, uint8_t doneTok) {
        const long native = m.number;
        return fail(data::DbException(0, m.text, "ocnp_tds_server",
                                      {data::ErrorRecord{0, m.text, "ocnp_tds_server", "22018", native}}),
                    sql, doneTok);
    }

    // Session statements the server answers itself; false for the rest.
    bool sessionStatement(const std::string& stmt, uint8_t doneTok) {
        static const std::regex dateFormat(R"(^SET\s+DATEFORMAT\s+'?(\w+)'?$)", std::regex::icase);
        static const std::regex setLanguage(R"(^SET\s+LANGUAGE\s+['\[]?([^'\]]+)['\]]?$)", std::regex::icase);
        static const std::regex use(R"(^USE\s+\[?([^\]]+)\]?$)", std::regex::icase);
        static const std::regex identity(
            R"(^SELECT\s+(@@IDENTITY|SCOPE_IDENTITY\s*\(\s*\))(\s+(AS\s+)?\[?(\w+)\]?)?$)",
            std::regex::icase);
        static const std::regex trancount(R"(^SELECT\s+@@TRANCOUNT(\s+(AS\s+)?\[?(\w+)\]?)?$)", std::regex::icase);
        static const std::regex ignoredSet(
            R"(^SET\s+(TEXTSIZE|IMPLICIT_TRANSACTIONS|ANSI_\w+|QUOTED_IDENTIFIER|ARITHABORT|CONCAT_NULL_YIELDS_NULL|NOCOUNT|XACT_ABORT|LOCK_TIMEOUT|TRANSACTION\s+ISOLATION\s+LEVEL)\b.*$)",
            std::regex::icase);
        const std::string s = trimWhiteSpaceAndSemicolons(stmt);
        std::smatch m;
        if (isolationStatement(s, doneTok)) return true;
        if (std::regex_match(s, m, dateFormat)) {
            const std::string order = upperAscii(m[1]);
            if (order != "MDY" && order != "DMY" && order != "YMD" && order != "YDM" && order != "MYD" &&
                order != "DYM") {
                error({1005, 1, 16, "Invalid parameter '" + std::string(m[1]) + "' for SET DATEFORMAT."});
                doneToken(doneTok, done::kMore | done::kError, 0);
                return true;
            }
            setDateOrder(order[0] == 'M' || order == "YMD" || order == "MYD");
            doneToken(doneTok, done::kMore, 0);
            return true;
        }
        if (std::regex_match(s, m, setLanguage)) {
            const Language* l = findLanguage(trimWhiteSpaceAndSemicolons(m[1]));
            if (!l) {
                error({2732, 1, 16, "Error 2732: the language '" + std::string(m[1]) + "' does not exist."});
                doneToken(doneTok, done::kMore | done::kError, 0);
                return true;
            }
            const std::string old = language;
            language = l->name;
            setDateOrder(l->monthFirst);
            envChange(2, language, old);
            info(5703, "Changed language setting to " + language + ".");
            doneToken(doneTok, done::kMore, 0);
            return true;
        }
        if (std::regex_match(s, m, use)) {
            const std::string name = trimWhiteSpaceAndSemicolons(m[1]);
            try {
                engine.setDefaultDatabase(name);
                rules.attach(engine.handle(), name);
            } catch (const data::DbException&) {
                error({911, 1, 16,
                       "Database '" + name +
                           "' does not exist. Make sure that the name is entered correctly."});
                doneToken(doneTok, done::kMore | done::kError, 0);
                return true;
            }
            const std::string old = database;
            database = name;
            envChange(1, database, old);
            info(5701, "Changed database context to '" + database + "'.");
            doneToken(doneTok, done::kMore, 0);
            return true;
        }
        if (std::regex_match(s, m, identity)) {
            // @@IDENTITY: the session's last identity in any scope (a trigger's included); SCOPE_IDENTITY():
            // this request's own last insert, NULL in a later request, as each batch is a scope of its own.
            const bool session = m[1].str().rfind("@@", 0) == 0;
            const Variant id = session ? engine.scalarWithParams("SELECT @@IDENTITY", {}, 30) : scopeIdentity;
            sendColumns({identityColumn(m[4].matched ? std::string(m[4]) : "")});
            out.u8(token::kRow);
            putValue(out, identityColumn(""), id);
            doneToken(doneTok, done::kMore | counted(), 1);
            return true;
        }
        if (std::regex_match(s, m, trancount)) {
            data::ColumnInfo c;
            c.name = m[3].matched ? std::string(m[3]) : "";
            c.adoType = data::adtype::kInteger;
            TdsColumn col = describeColumn(c, "INT");
            sendColumns({col});
            out.u8(token::kRow);
            putValue(out, col, Variant(transactionCount()));
            doneToken(doneTok, done::kMore | counted(), 1);
            return true;
        }
        static const std::regex switchSet(R"(^SET\s+(XACT_ABORT|NOCOUNT)\s+(ON|OFF)$)", std::regex::icase);
        if (std::regex_match(s, m, switchSet)) {
            (equalNoCase(m[1].str(), "NOCOUNT") ? nocount : xactAbort) = equalNoCase(m[2].str(), "ON");
            doneToken(doneTok, done::kMore, 0);
            return true;
        }
        if (std::regex_match(s, ignoredSet)) {
            doneToken(doneTok, done::kMore, 0);
            return true;
        }
        return false;
    }

    // Runs a statement (or several without semicolons between them) on the engine and answers with its
    // first result, or with the rows it changed; false when its error ends the batch.
    bool runOnEngine(const std::string& sql, uint8_t doneTok, const std::vector<Variant>* params = nullptr) {
        prepareChecks();
        KillPoint kill;
        const bool armed = server.take(sql, kill);
        if (armed && kill.when == KillPoint::When::BeforeRun) cutLink();
        if (armed && kill.when == KillPoint::When::Deadlock) return deadlockVictim(doneTok);
        if (armed && kill.when == KillPoint::When::Silent) {
            silent = true;
            throw GoneSilent{};
        }
        if (armed && kill.when == KillPoint::When::DuringRun) {
            // As a KILL in the middle of the statement: its work is rolled back with the session's.
            if (sqlite3_get_autocommit(engine.handle()) != 0) engine.beginTrans();
            try {
                long n = 0;
                if (params)
                    engine.executeWithParams(sql, *params, 30);
                else
                    engine.execute(sql, n, 30);
            } catch (const data::DbException&) {
            }
            engine.close(); // rolls back what the session had not committed
            error({596, 1, 21, "Cannot continue the execution because the session is in the kill state."});
            link.finish(out);
            cutLink();
        }
        const Variant identityBefore = engine.lastIdentity(30);
        struct ScopeIdentity {
            Impl& self;
            const Variant& before;
            ~ScopeIdentity() {
                if (!self.engine.isOpen()) return;
                const Variant now = self.engine.lastIdentity(30);
                if (now.toLong() != before.toLong()) self.scopeIdentity = now;
            }
        } scope{*this, identityBefore};
        const long long changesBefore = sqlite3_total_changes64(engine.handle());
        try {
            const RunningOn running(link);
            if (params) {
                const long n = engine.executeWithParams(sql, *params, 30);
                triggerCounts(changesBefore);
                doneToken(doneTok, done::kMore | counted(), static_cast<uint64_t>(std::max(0L, n)));
                return true;
            }
            long n = -1;
            auto cursor = engine.execute(sql, n, 30);
            if (cursor) {
                const bool cuts = armed && (kill.when == KillPoint::When::MidRead ||
                                            kill.when == KillPoint::When::LateError);
                return sendResult(*cursor, doneTok, cuts ? &kill : nullptr);
            } else {
                triggerCounts(changesBefore);
                doneToken(doneTok, n >= 0 ? done::kMore | counted() : done::kMore,
                          static_cast<uint64_t>(std::max(0L, n)));
            }
        } catch (const data::DbException& e) {
            if (!e.records().empty() && e.records().front().sqlState == data::kSqlStateCancelled &&
                link.pending())
                attention(); // the client cancelled while the statement waited
            return !fail(e, sql, doneTok);
        }
        return true;
    }

    // DONE's row count bit: none under SET NOCOUNT ON.
    uint16_t counted() const { return nocount ? 0 : done::kCount; }

    // The rows a trigger's own statements changed during the statement, sent ahead of the statement's own
    // DONE as a DONEINPROC with its count, as SQL Server sends one for each statement of a trigger (unless
    // NOCOUNT is on). The engine tells only the total, so the trigger's statements come as one count.
    void triggerCounts(long long changesBefore) {
        if (!userTriggerRan || nocount) return;
        const long long inTriggers =
            sqlite3_total_changes64(engine.handle()) - changesBefore - sqlite3_changes64(engine.handle());
        if (inTriggers > 0)
            doneToken(token::kDoneInProc, done::kMore | done::kCount, static_cast<uint64_t>(inTriggers));
    }

    // The session was chosen as a deadlock victim at this statement: nothing of it runs, the session's
    // transaction is rolled back, and 1205 ends the batch, as SQL Server ends the victim's.
    bool deadlockVictim(uint8_t doneTok) {
        rollBackAll();
        error(deadlockMessage());
        doneToken(doneTok, static_cast<uint16_t>(done::kMore | done::kError), 0);
        return false;
    }

    ServerMessage deadlockMessage() const {
        return {1205, 51, 13,
                "Transaction (Process ID " + std::to_string(link.spid) +
                    ") was deadlocked on lock resources with another process and has been chosen as the "
                    "deadlock victim. Rerun the transaction."};
    }

    static std::vector<uint8_t> transactionDescriptor(uint64_t id) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 8; ++i)
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
        return b;
    }

    // `checked` is the statement as the comparisons are read (its parameters written as literals).
    bool runChecked(const std::string& sql, const std::string& checked, uint8_t doneTok,
                    const std::vector<Variant>* params = nullptr) {
        prepareChecks();
        if (auto m = rules.checkNameCase(checked)) return !refuse(*m, checked, doneTok);
        if (auto m = rules.checkComparisons(checked)) return !refuse(*m, checked, doneTok);
        return runOnEngine(sql, doneTok, params);
    }

    void runBatch(const std::string& sql, uint8_t doneTok) {
        // One statement after another, each answered on its own, as SQL Server runs a batch: an error that
        // ends only its statement (a key, a constraint, a truncation) lets the batch go on; a conversion
        // error, or any run-time error under XACT_ABORT or inside a trigger, ends it. Session and
        // transaction statements are answered here.
        const std::vector<std::string> statements = splitStatements(sql);
        if (doneTok == token::kDone && refusedWhole(statements, doneTok)) return;
        for (const auto& statement : statements) {
            const std::string part = withServerCollation(statement);
            if (sessionStatementLike(part)) {
                // The link may go silent at a statement the server answers itself, a SET among them.
                if (server.takeSilent(part)) {
                    silent = true;
                    throw GoneSilent{};
                }
                if (transactionStatement(part, doneTok) || sessionStatement(part, doneTok)) continue;
            }
            if (!runChecked(part, part, doneTok)) return;
        }
    }

    // SQL Server compiles a batch whole before it runs any of it: text it cannot read (102), or a column
    // a table already there has not got (207), refuses the batch, and nothing of it runs. Names not there
    // yet wait for the run (deferred name resolution), as do the statements the server answers itself.
    bool refusedWhole(const std::vector<std::string>& statements, uint8_t doneTok) {
        for (const auto& statement : statements) {
            if (sessionStatementLike(statement)) continue;
            if (auto e = engine.compileError(withServerCollation(statement))) {
                fail(*e, statement, doneTok);
                return true;
            }
        }
        return false;
    }

    // The server's collation (SQL_Latin1_General_CP1_CI_AS) compares text ignoring case: a table made
    // through it gets its text columns declared so (keys and unique indexes included), unless the
    // statement names a collation.
    static std::string withServerCollation(const std::string& part) {
        if (firstWord(part) != "CREATE") return part;
        const std::string rest = trimWhiteSpaceAndSemicolons(part).substr(6);
        if (firstWord(rest) != "TABLE") return part;
        static const std::regex textType(
            R"(\b(N?VARCHAR|N?CHAR|N?TEXT|SYSNAME)\b(\s*\(\s*(\d+|MAX)\s*\))?(?!\s*COLLATE\b))",
            std::regex::icase);
        return std::regex_replace(part, textType, "$& COLLATE NOCASE");
    }

    static bool sessionStatementLike(const std::string& part) {
        const std::string w = firstWord(part);
        if (w == "SET" || w == "USE" || w == "BEGIN" || w == "COMMIT" || w == "ROLLBACK") return true;
        const std::string u = upperAscii(trimWhiteSpaceAndSemicolons(part));
        return u.rfind("SELECT @@", 0) == 0 || u.rfind("SELECT SCOPE_IDENTITY", 0) == 0 ||
               u.find("SYS.DM_EXEC_SESSIONS") != std::string::npos;
    }

    void finishReply() {
        // The last DONE of the reply carries no "more" bit.
        if (out.size() >= 13) {
            const size_t at = out.size() - 13;
            const uint8_t tok = out.bytes[at];
            if (tok == token::kDone || tok == token::kDoneProc || tok == token::kDoneInProc) {
                out.bytes[at + 1] = static_cast<uint8_t>(out.bytes[at + 1] & ~done::kMore);
            }
        }
        link.finish(out);
    }

    void sqlBatch(const std::vector<uint8_t>& payload) {
        Reader r(payload);
        skipAllHeaders(r);
        const std::string sql = r.ucs2(r.left() / 2);
        scopeIdentity = Variant::null();
        try {
            runBatch(sql, token::kDone);
        } catch (const AttentionDone&) {
            return;
        }
        if (out.size() == 0) doneToken(token::kDone, done::kFinal, 0);
        finishReply();
    }

    // ---- RPC ----
    struct Param {
        std::string name;
        Variant value;
    };

    // A little-endian three-byte count, read in order.
    static uint32_t threeBytes(Reader& r) {
        const uint32_t b0 = r.u8();
        const uint32_t b1 = r.u8();
        const uint32_t b2 = r.u8();
        return b0 | (b1 << 8) | (b2 << 16);
    }

    // A date sent as days since 0001-01-01 (date, datetime2).
    static DateTime fromDays0001(uint32_t days) {
        return DateTime::fromCivilOrThrow(1900, 1, 1)
            .addDays(static_cast<int64_t>(days) + daysSince1900(1, 1, 1));
    }

    // From compatibility level 130 on, SQL Server compares a datetime column with a datetime2 value by the
    // datetime's exact value (x.003 is x.0033333): a datetime2 between datetime's ticks (1/300 s), which is
    // any whose milliseconds are not a multiple of 10, equals no datetime. Such a value is kept as the exact
    // text of its seven digits, which no stored datetime equals.
    Variant datetime2AsCompared(const DateTime& d, uint64_t fraction, int scale) const {
        if (!server.compatibility130 || d.millisecond() % 10 == 0) return Variant(d);
        for (int i = scale; i < 7; ++i)
            fraction *= 10;
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%07llu", static_cast<unsigned long long>(fraction % 10000000));
        return Variant(d.withMillisecond(0).toIso() + digits);
    }

    // An ISO 8601 text ('yyyy-mm-ddThh:mm:ss[.mmm]') is converted by SQL Server to the datetime column it is
    // compared with or stored in, whatever the session's date order: here it becomes that datetime.
    static Variant isoTextAsDate(Variant v) {
        const auto* text = std::get_if<std::string>(&v.storage());
        if (!text) return v;
        static const std::regex iso(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.(\d{1,3}))?$)");
        std::smatch m;
        if (!std::regex_match(*text, m, iso)) return v;
        auto n = [&](size_t i) { return std::stoi(m[i].str()); };
        int ms = 0;
        if (m[8].matched) {
            std::string f = m[8].str();
            f.resize(3, '0');
            ms = std::stoi(f);
        }
        if (auto d = DateTime::fromCivil(CivilTime{n(1), n(2), n(3), n(4), n(5), n(6)}))
            return Variant(d->withMillisecond(ms));
        return v;
    }

    Variant readTypedValue(Reader& r) {
        const uint8_t t = r.u8();
        auto readPlp = [&](bool wide) -> Variant {
            const uint64_t total = r.u64();
            if (total == 0xFFFFFFFFFFFFFFFFull) return Variant::null();
            std::vector<uint8_t> data;
            for (;;) {
                const uint32_t chunk = r.u32();
                if (chunk == 0) break;
                auto part = r.bytes(chunk);
                data.insert(data.end(), part.begin(), part.end());
            }
            if (!wide) return Variant(cp1252ToUtf8(std::string(data.begin(), data.end())));
            std::u16string w;
            for (size_t i = 0; i + 1 < data.size(); i += 2)
                w.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
            return Variant(utf16ToUtf8(w));
        };
        auto intOf = [&](size_t n) -> Variant {
            uint64_t v = 0;
            for (size_t i = 0; i < n; ++i)
                v |= static_cast<uint64_t>(r.u8()) << (8 * i);
            if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~0ull << (8 * n);
            return Variant(static_cast<long long>(v));
        };
        auto floatOf = [&](size_t n) -> Variant {
            if (n == 4) {
                uint32_t bits = r.u32();
                float f;
                std::memcpy(&f, &bits, 4);
                return Variant(static_cast<double>(f));
            }
            uint64_t bits = r.u64();
            double d;
            std::memcpy(&d, &bits, 8);
            return Variant(d);
        };
        auto moneyOf = [&](size_t n) -> Variant {
            int64_t raw;
            if (n == 4) {
                raw = r.i32();
            } else {
                const uint64_t hi = r.u32(), lo = r.u32();
                raw = static_cast<int64_t>((hi << 32) | lo);
            }
            return Variant(Currency::fromRaw(raw));
        };
        auto dateTimeOf = [&](size_t n) -> Variant {
            int64_t days, ms;
            if (n == 4) {
                days = r.u16();
                ms = r.u16() * 60000LL;
            } else {
                days = r.i32();
                ms = static_cast<int64_t>(std::llround(r.u32() * 10 / 3.0));
            }
            return Variant(DateTime::fromCivilOrThrow(1900, 1, 1)
                               .addDays(days)
                               .addSeconds(ms / 1000)
                               .withMillisecond(static_cast<int>(ms % 1000)));
        };
        auto wideOf = [&](size_t bytes) {
            std::u16string w;
            for (size_t i = 0; i < bytes / 2; ++i)
                w.push_back(static_cast<char16_t>(r.u16()));
            return Variant(utf16ToUtf8(w));
        };
        switch (t) {
        case 0x30:
            return intOf(1); // tinyint
        case 0x34:
            return intOf(2); // smallint
        case 0x38:
            return intOf(4); // int
        case 0x7F:
            return intOf(8); // bigint
        case 0x32:
            return Variant(r.u8() != 0); // bit
        case 0x3B:
            return floatOf(4); // real
        case 0x3E:
            return floatOf(8); // float
        case 0x3C:
            return moneyOf(8); // money
        case 0x7A:
            return moneyOf(4); // smallmoney
        case 0x3D:
            return dateTimeOf(8); // datetime
        case 0x3A:
            return dateTimeOf(4); // smalldatetime
        case type::kIntN: {
            r.u8();
            const uint8_t n = r.u8();
            return n == 0 ? Variant::null() : intOf(n);
        }
        case type::kBitN: {
            r.u8();
            const uint8_t n = r.u8();
            return n == 0 ? Variant::null() : Variant(r.u8() != 0);
        }
        case type::kFltN: {
            r.u8();
            const uint8_t n = r.u8();
            return n == 0 ? Variant::null() : floatOf(n);
        }
        case type::kMoneyN: {
            r.u8();
            const uint8_t n = r.u8();
            return n == 0 ? Variant::null() : moneyOf(n);
        }
        case type::kDateTimeN: {
            r.u8();
            const uint8_t n = r.u8();
            return n == 0 ? Variant::null() : dateTimeOf(n);
        }
        case type::kDecimalN:
        case type::kNumericN:
        case 0x37:
        case 0x3F: {
            r.u8();
            r.u8(); // precision
            const uint8_t scale = r.u8();
            const uint8_t n = r.u8();
            if (n == 0) return Variant::null();
            const bool positive = r.u8() != 0;
            unsigned __int128 m = 0;
            for (uint8_t i = 0; i + 1 < n; ++i)
                m |= static_cast<unsigned __int128>(r.u8()) << (8 * i);
            __int128 x = positive ? static_cast<__int128>(m) : -static_cast<__int128>(m);
            if (scale <= 4) {
                for (int i = scale; i < 4; ++i)
                    x *= 10;
                return Variant(Currency::fromRaw(static_cast<int64_t>(x)));
            }
            return Variant(static_cast<double>(x) / std::pow(10.0, scale));
        }
        case 0x28: { // date
            const uint8_t n = r.u8();
            if (n == 0) return Variant::null();
            const uint32_t days = threeBytes(r);
            return Variant(fromDays0001(days));
        }
        case 0x2A: { // datetime2
            const uint8_t scale = r.u8();
            const uint8_t n = r.u8();
            if (n == 0) return Variant::null();
            const size_t timeBytes = n - 3u;
            uint64_t ticks = 0;
            for (size_t i = 0; i < timeBytes; ++i)
                ticks |= static_cast<uint64_t>(r.u8()) << (8 * i);
            const uint32_t days = threeBytes(r);
            uint64_t perSecond = 1;
            for (int i = 0; i < scale; ++i)
                perSecond *= 10;
            const auto secs = static_cast<int64_t>(ticks / perSecond);
            const auto ms = static_cast<int>((ticks % perSecond) * 1000 / perSecond);
            return datetime2AsCompared(fromDays0001(days).addSeconds(secs).withMillisecond(ms),
                                       ticks % perSecond, scale);
        }
        case type::kBigVarChar:
        case type::kBigChar:
        case type::kNVarChar:
        case type::kNChar: {
            const uint16_t max = r.u16();
            r.skip(5); // collation
            const bool wide = t == type::kNVarChar || t == type::kNChar;
            if (max == 0xFFFF) return readPlp(wide);
            const uint16_t len = r.u16();
            if (len == 0xFFFF) return Variant::null();
            if (wide) return wideOf(len);
            auto b = r.bytes(len);
            return Variant(cp1252ToUtf8(std::string(b.begin(), b.end())));
        }
        case type::kBigVarBinary:
        case 0xAD: {
            const uint16_t max = r.u16();
            if (max == 0xFFFF) return readPlp(false);
            const uint16_t len = r.u16();
            if (len == 0xFFFF) return Variant::null();
            auto b = r.bytes(len);
            return Variant(std::string(b.begin(), b.end()));
        }
        case type::kText:
        case type::kNText: {
            r.u32();
            r.skip(5);
            const int32_t len = r.i32();
            if (len < 0) return Variant::null();
            if (t == type::kNText) return wideOf(static_cast<size_t>(len));
            auto b = r.bytes(static_cast<size_t>(len));
            return Variant(cp1252ToUtf8(std::string(b.begin(), b.end())));
        }
        default:
            throw WireError("tipo de parámetro TDS no soportado: " + std::to_string(t));
        }
    }

    void rpc(const std::vector<uint8_t>& payload) {
        Reader r(payload);
        skipAllHeaders(r);
        try {
            while (!r.atEnd()) {
                std::string proc;
                const uint16_t nameLen = r.u16();
                if (nameLen == 0xFFFF) {
                    const uint16_t id = r.u16();
                    static const std::map<uint16_t, std::string> ids = {{10, "sp_executesql"},
                                                                        {11, "sp_prepare"},
                                                                        {12, "sp_execute"},
                                                                        {13, "sp_prepexec"},
                                                                        {15, "sp_unprepare"}};
                    auto it = ids.find(id);
                    proc = it == ids.end() ? "#" + std::to_string(id) : it->second;
                } else {
                    proc = r.ucs2(nameLen);
                }
                r.u16(); // option flags
                std::vector<Param> params;
                while (!r.atEnd()) {
                    const uint8_t nameChars = r.u8();
                    if (nameChars == 0x80 || nameChars == 0xFF) break; // next RPC in the batch
                    Param p;
                    p.name = r.ucs2(nameChars);
                    r.u8(); // status flags
                    p.value = isoTextAsDate(readTypedValue(r));
                    params.push_back(std::move(p));
                }
                callProcedure(proc, params);
            }
        } catch (const AttentionDone&) {
            return;
        }
        finishReply();
    }

    void procedureDone(int32_t status) {
        out.u8(token::kReturnStatus);
        out.i32(status);
        doneToken(token::kDoneProc, done::kMore, 0, 0xE0);
    }

    std::map<int32_t, std::pair<std::string, std::string>> prepared; // handle -> statement, parameters
    int32_t nextHandle = 1;

    void missingParameter(const std::string& proc) {
        error(
            {201, 4, 16, "Procedure or function '" + proc + "' expects a parameter which was not supplied."});
        doneToken(token::kDoneProc, done::kMore | done::kError, 0, 0xE0);
    }

    // The prepared statement's handle, sent back in its OUTPUT parameter.
    void returnHandle(const std::string& name, int32_t handle) {
        out.u8(0xAC);
        out.u16(0); // ordinal
        out.bVarchar(name);
        out.u8(0x01); // output parameter
        out.u32(0);   // user type
        out.u16(0);   // flags
        out.u8(type::kIntN);
        out.u8(4);
        out.u8(4);
        out.i32(handle);
    }

    // Runs `stmt` with the values of params[first...], named by the declarations in `defs`
    // ("@P1 int,@P2 nvarchar(4000)") where the values come unnamed.
    void runParameterised(const std::string& stmt, const std::string& defs, const std::vector<Param>& params,
                          size_t first) {
        std::vector<std::string> declared;
        static const std::regex name(R"(@\w+)");
        for (auto it = std::sregex_iterator(defs.begin(), defs.end(), name); it != std::sregex_iterator();
             ++it)
            declared.push_back(upperAscii(it->str()));
        std::map<std::string, Variant> values;
        for (size_t i = first; i < params.size(); ++i) {
            std::string n = upperAscii(params[i].name);
            if (n.empty() && i - first < declared.size()) n = declared[i - first];
            values[n] = params[i].value;
        }
        if (values.empty()) return runBatch(stmt, token::kDoneInProc);
        // Several statements ("INSERT ... VALUES (@P1); SELECT SCOPE_IDENTITY()") run one after another in
        // the request's scope, each with the parameters it names; an error that ends the batch ends them.
        for (const auto& part : splitStatements(stmt)) {
            std::vector<Variant> ordered;
            const bool rows = firstWord(part) == "SELECT";
            const std::string bound = bindNames(part, values, rows, ordered);
            if (rows) {
                runBatch(bound, token::kDoneInProc);
            } else {
                std::vector<Variant> unused;
                if (!runChecked(bound, bindNames(part, values, true, unused), token::kDoneInProc, &ordered))
                    return;
            }
        }
    }

    void callProcedure(std::string proc, const std::vector<Param>& params) {
        scopeIdentity = Variant::null();
        std::string name = proc;
        if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
        name = upperAscii(name);
        auto named = [&](const char* key) -> std::optional<std::string> {
            for (const auto& p : params)
                if (equalNoCase(p.name, key) && !p.value.isNull()) return p.value.toString();
            return std::nullopt;
        };
        if (name == "SP_EXECUTESQL") {
            if (params.empty()) {
                error({201, 4, 16,
                       "Procedure or function 'sp_executesql' expects parameter '@statement', which was not "
                       "supplied."});
                doneToken(token::kDoneInProc, done::kMore | done::kError, 0);
                return procedureDone(-6);
            }
            runParameterised(params[0].value.toString(), params.size() > 1 ? params[1].value.toString() : "",
                             params, 2);
            return procedureDone(0);
        }
        if (name == "SP_PREPEXEC" || name == "SP_PREPARE") {
            // @handle OUTPUT, @params, @stmt[, values...]
            if (params.size() < 3) return missingParameter(proc);
            const int32_t handle = nextHandle++;
            prepared[handle] = {params[2].value.toString(),
                                params[1].value.isNull() ? "" : params[1].value.toString()};
            if (name == "SP_PREPEXEC")
                runParameterised(prepared[handle].first, prepared[handle].second, params, 3);
            out.u8(token::kReturnStatus);
            out.i32(0);
            returnHandle(params[0].name, handle);
            doneToken(token::kDoneProc, done::kMore, 0, 0xE0);
            return;
        }
        if (name == "SP_EXECUTE") {
            if (params.empty()) return missingParameter(proc);
            auto it = prepared.find(static_cast<int32_t>(params[0].value.toLong()));
            if (it == prepared.end()) {
                error({8179, 4, 16,
                       "Could not find prepared statement with handle " + params[0].value.toString() + "."});
                doneToken(token::kDoneProc, done::kMore | done::kError, 0, 0xE0);
                return;
            }
            runParameterised(it->second.first, it->second.second, params, 1);
            return procedureDone(0);
        }
        if (name == "SP_UNPREPARE") {
            if (!params.empty()) prepared.erase(static_cast<int32_t>(params[0].value.toLong()));
            return procedureDone(0);
        }
        if (name == "SP_TABLES") return spTables(named("@table_name"), named("@table_type"));
        if (name == "SP_COLUMNS")
            return spColumns(named("@table_name").value_or("%"), named("@column_name").value_or("%"),
                             named("@ODBCVer").value_or("2") == "3");
        if (name == "SP_PKEYS") return spPkeys(named("@table_name").value_or(""));
        if (name == "SP_STATISTICS")
            return spStatistics(named("@table_name").value_or(""), named("@is_unique").value_or("N") == "Y");
        error({2812, 62, 16, "Could not find stored procedure '" + proc + "'."});
        doneToken(token::kDoneProc, done::kMore | done::kError, 0, 0xE0);
    }

    // One catalog result from rows already built, then the procedure's end.
    void sendCatalog(const std::vector<TdsColumn>& cols, const std::vector<std::vector<Variant>>& rows) {
        sendColumns(cols);
        for (const auto& row : rows)
            putRow(cols, row);
        doneToken(token::kDoneInProc, done::kMore | done::kCount, rows.size());
        procedureDone(0);
    }

    static TdsColumn catalogColumn(const char* n, uint8_t t, uint32_t len) {
        TdsColumn c;
        c.name = n;
        c.type = t;
        c.length = len;
        return c;
    }

    // The table's name as the database has it ("" when there is none).
    std::string tableNamed(const std::string& pattern) {
        auto tables = engine.schemaTables();
        while (tables->fetch())
            if (likeMatch(pattern, tables->value(2).toString())) return tables->value(2).toString();
        return {};
    }

    // Rows of a PRAGMA on the engine's database: every column as text.
    std::vector<std::vector<std::string>> pragma(const std::string& q) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(engine.handle(), q.c_str(), -1, &st, nullptr) != SQLITE_OK) return rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                r.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        return rows;
    }

    void spPkeys(const std::string& pattern) {
        const std::vector<TdsColumn> cols = {catalogColumn("TABLE_QUALIFIER", type::kNVarChar, 256),
                                             catalogColumn("TABLE_OWNER", type::kNVarChar, 256),
                                             catalogColumn("TABLE_NAME", type::kNVarChar, 256),
                                             catalogColumn("COLUMN_NAME", type::kNVarChar, 256),
                                             catalogColumn("KEY_SEQ", type::kIntN, 2),
                                             catalogColumn("PK_NAME", type::kNVarChar, 256)};
        std::vector<std::vector<Variant>> rows;
        const std::string table = tableNamed(pattern);
        if (!table.empty()) {
            for (const auto& c : pragma("PRAGMA table_info(\"" + table + "\")")) {
                const int seq = std::atoi(c[5].c_str());
                if (seq > 0)
                    rows.push_back({Variant(database), Variant("dbo"), Variant(table), Variant(c[1]),
                                    Variant(seq), Variant("PK_" + table)});
            }
            std::sort(rows.begin(), rows.end(),
                      [](const auto& a, const auto& b) { return a[4].toLong() < b[4].toLong(); });
        }
        sendCatalog(cols, rows);
    }

    void spStatistics(const std::string& pattern, bool uniqueOnly) {
        const std::vector<TdsColumn> cols = {catalogColumn("TABLE_QUALIFIER", type::kNVarChar, 256),
                                             catalogColumn("TABLE_OWNER", type::kNVarChar, 256),
                                             catalogColumn("TABLE_NAME", type::kNVarChar, 256),
                                             catalogColumn("NON_UNIQUE", type::kIntN, 2),
                                             catalogColumn("INDEX_QUALIFIER", type::kNVarChar, 256),
                                             catalogColumn("INDEX_NAME", type::kNVarChar, 256),
                                             catalogColumn("TYPE", type::kIntN, 2),
                                             catalogColumn("SEQ_IN_INDEX", type::kIntN, 2),
                                             catalogColumn("COLUMN_NAME", type::kNVarChar, 256),
                                             catalogColumn("COLLATION", type::kBigChar, 1),
                                             catalogColumn("CARDINALITY", type::kIntN, 4),
                                             catalogColumn("PAGES", type::kIntN, 4),
                                             catalogColumn("FILTER_CONDITION", type::kBigVarChar, 128)};
        std::vector<std::vector<Variant>> rows;
        const std::string table = tableNamed(pattern);
        if (!table.empty()) {
            // The table's own statistics row first, as SQL Server sends it.
            rows.push_back({Variant(database), Variant("dbo"), Variant(table), Variant::null(),
                            Variant::null(), Variant::null(), Variant(0), Variant::null(), Variant::null(),
                            Variant::null(), Variant::null(), Variant::null(), Variant::null()});
            // The primary key of a rowid table has no index of its own in SQLite.
            std::vector<std::string> rowidKey;
            for (const auto& c : pragma("PRAGMA table_info(\"" + table + "\")"))
                if (c[5] == "1" && equalNoCase(c[2], "INTEGER")) rowidKey.push_back(c[1]);
            if (rowidKey.size() == 1)
                rows.push_back({Variant(database), Variant("dbo"), Variant(table), Variant(0), Variant(table),
                                Variant("PK_" + table), Variant(1), Variant(1), Variant(rowidKey[0]),
                                Variant("A"), Variant::null(), Variant::null(), Variant::null()});
            for (const auto& idx : pragma("PRAGMA index_list(\"" + table + "\")")) {
                const bool unique = idx[2] == "1";
                if (uniqueOnly && !unique) continue;
                const std::string indexName = idx[3] == "pk" ? "PK_" + table : idx[1];
                for (const auto& col : pragma("PRAGMA index_info(\"" + idx[1] + "\")"))
                    rows.push_back({Variant(database), Variant("dbo"), Variant(table),
                                    Variant(unique ? 0 : 1), Variant(table), Variant(indexName), Variant(3),
                                    Variant(std::atoi(col[0].c_str()) + 1), Variant(col[2]), Variant("A"),
                                    Variant::null(), Variant::null(), Variant::null()});
            }
        }
        sendCatalog(cols, rows);
    }

    // The catalog procedures ODBC's catalog functions call, over the engine's own catalog.
    void spTables(const std::optional<std::string>& table, const std::optional<std::string>& types) {
        auto cur = engine.schemaTables();
        std::vector<TdsColumn> cols;
        auto textCol = [](const char* n, uint32_t chars) {
            TdsColumn c;
            c.name = n;
            c.type = type::kNVarChar;
            c.length = chars * 2;
            return c;
        };
        cols = {textCol("TABLE_QUALIFIER", 128), textCol("TABLE_OWNER", 128), textCol("TABLE_NAME", 128),
                textCol("TABLE_TYPE", 32), textCol("REMARKS", 254)};
        sendColumns(cols);
        uint64_t rows = 0;
        while (cur->fetch()) {
            const std::string name = cur->value(2).toString(), kind = cur->value(3).toString();
            if (table && !likeMatch(*table, name)) continue;
            if (types && !containsNoCase(*types, "'" + kind + "'") && !containsNoCase(*types, kind))
                continue;
            out.u8(token::kRow);
            putValue(out, cols[0], Variant(database));
            putValue(out, cols[1], Variant("dbo"));
            putValue(out, cols[2], Variant(name));
            putValue(out, cols[3], Variant(kind));
            putValue(out, cols[4], Variant::null());
            ++rows;
        }
        doneToken(token::kDoneInProc, done::kMore | done::kCount, rows);
        procedureDone(0);
    }

    void spColumns(const std::string& table, const std::string& column, bool odbc3) {
        std::vector<TdsColumn> cols;
        auto col = [](const char* n, uint8_t t, uint32_t len) {
            TdsColumn c;
            c.name = n;
            c.type = t;
            c.length = len;
            return c;
        };
        cols = {col("TABLE_QUALIFIER", type::kNVarChar, 256),
                col("TABLE_OWNER", type::kNVarChar, 256),
                col("TABLE_NAME", type::kNVarChar, 256),
                col("COLUMN_NAME", type::kNVarChar, 256),
                col("DATA_TYPE", type::kIntN, 2),
                col("TYPE_NAME", type::kNVarChar, 256),
                col("PRECISION", type::kIntN, 4),
                col("LENGTH", type::kIntN, 4),
                col("SCALE", type::kIntN, 2),
                col("RADIX", type::kIntN, 2),
                col("NULLABLE", type::kIntN, 2),
                col("REMARKS", type::kBigVarChar, 254),
                col("COLUMN_DEF", type::kNVarChar, 8000),
                col("SQL_DATA_TYPE", type::kIntN, 2),
                col("SQL_DATETIME_SUB", type::kIntN, 2),
                col("CHAR_OCTET_LENGTH", type::kIntN, 4),
                col("ORDINAL_POSITION", type::kIntN, 4),
                col("IS_NULLABLE", type::kBigVarChar, 254),
                col("SS_DATA_TYPE", type::kIntN, 1)};
        sendColumns(cols);
        uint64_t rows = 0;
        auto tables = engine.schemaTables();
        std::vector<std::string> names;
        while (tables->fetch())
            if (likeMatch(table, tables->value(2).toString())) names.push_back(tables->value(2).toString());
        for (const auto& t : names) {
            sqlite3_stmt* st = nullptr;
            const std::string q = "PRAGMA table_info(\"" + t + "\")";
            if (sqlite3_prepare_v2(engine.handle(), q.c_str(), -1, &st, nullptr) != SQLITE_OK) continue;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const int cid = sqlite3_column_int(st, 0);
                const std::string cname = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                const char* declared = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                const bool notNull = sqlite3_column_int(st, 3) != 0;
                if (!likeMatch(column, cname)) continue;
                data::ColumnInfo info;
                info.name = cname;
                TdsColumn tc = describeColumn(info, declared ? declared : "");
                auto [odbcType, typeName, precision, length, scale] = odbcDescription(tc, odbc3);
                out.u8(token::kRow);
                const Variant values[] = {Variant(database),
                                          Variant("dbo"),
                                          Variant(t),
                                          Variant(cname),
                                          Variant(odbcType),
                                          Variant(typeName),
                                          Variant(precision),
                                          Variant(length),
                                          scale < 0 ? Variant::null() : Variant(scale),
                                          Variant(10),
                                          Variant(notNull ? 0 : 1),
                                          Variant::null(),
                                          Variant::null(),
                                          Variant(odbcType == 93 ? 9 : odbcType),
                                          odbcType == 93 ? Variant(3) : Variant::null(),
                                          Variant(length),
                                          Variant(cid + 1),
                                          Variant(notNull ? "NO" : "YES"),
                                          Variant(static_cast<int>(tc.type))};
                for (size_t i = 0; i < cols.size(); ++i)
                    putValue(out, cols[i], values[i]);
                ++rows;
            }
            sqlite3_finalize(st);
        }
        doneToken(token::kDoneInProc, done::kMore | done::kCount, rows);
        procedureDone(0);
    }

    static std::tuple<int, std::string, int, int, int> odbcDescription(const TdsColumn& c, bool odbc3) {
        switch (c.type) {
        case type::kIntN:
            if (c.length == 1) return {-6, "tinyint", 3, 1, 0};
            if (c.length == 2) return {5, "smallint", 5, 2, 0};
            if (c.length == 8) return {-5, "bigint", 19, 8, 0};
            return {4, "int", 10, 4, 0};
        case type::kBitN:
            return {-7, "bit", 1, 1, 0};
        case type::kMoneyN:
            return {3, c.length == 4 ? "smallmoney" : "money", 19, 21, 4};
        case type::kDecimalN:
            return {3, "decimal", c.precision, c.precision + 2, c.scale};
        case type::kNumericN:
            return {2, "numeric", c.precision, c.precision + 2, c.scale};
        case type::kDateTimeN:
            return {odbc3 ? 93 : 11, "datetime", 23, 16, 3};
        case type::kFltN:
            return c.length == 4 ? std::tuple<int, std::string, int, int, int>{7, "real", 24, 4, -1}
                                 : std::tuple<int, std::string, int, int, int>{6, "float", 53, 8, -1};
        case type::kBigVarChar:
            return {12, "varchar", static_cast<int>(c.length), static_cast<int>(c.length), -1};
        case type::kBigChar:
            return {1, "char", static_cast<int>(c.length), static_cast<int>(c.length), -1};
        case type::kNVarChar:
            return {-9, "nvarchar", static_cast<int>(c.length / 2), static_cast<int>(c.length), -1};
        case type::kNChar:
            return {-8, "nchar", static_cast<int>(c.length / 2), static_cast<int>(c.length), -1};
        case type::kText:
            return {-1, "text", 2147483647, 2147483647, -1};
        case type::kNText:
            return {-10, "ntext", 1073741823, 2147483646, -1};
        default:
            return {-3, "varbinary", 8000, 8000, -1};
        }
    }

    // ---- transactions ----
    // BEGIN TRANSACTION (text or the driver's request): the outermost one begins the engine's transaction
    // and is announced (ENVCHANGE 8); the inner ones only count, as on SQL Server.
    // @@TRANCOUNT as the engine's transaction has it: statements that go to the engine together may begin
    // or end one as text among others ("BEGIN TRANSACTION" then an INSERT without a semicolon between).
    int transactionCount() {
        if (sqlite3_get_autocommit(engine.handle()) != 0)
            tranCount = 0;
        else if (tranCount == 0)
            tranCount = 1;
        return tranCount;
    }

    void beginTransaction() {
        if (transactionCount() == 0) {
            engine.beginTrans();
            envChangeBytes(8, transactionDescriptor(++transactionId), {});
        }
        ++tranCount;
    }
    // COMMIT: the outermost one commits (ENVCHANGE 9). The caller has checked there is a transaction.
    void commitTransaction() {
        if (--tranCount > 0) return;
        engine.commitTrans();
        envChangeBytes(9, {}, transactionDescriptor(transactionId));
    }
    // ROLLBACK, or an error that dooms the transaction: every level is undone (ENVCHANGE 10 when one was
    // open), and the statement that failed on its own too.
    void rollBackAll() {
        if (sqlite3_get_autocommit(engine.handle()) == 0) {
            try {
                engine.rollbackTrans();
            } catch (const data::DbException&) {
            }
        }
        if (tranCount > 0) envChangeBytes(10, {}, transactionDescriptor(transactionId));
        tranCount = 0;
    }
    void noTransaction(bool commit, uint8_t doneTok) {
        error(commit ? ServerMessage{3902, 1, 16,
                                     "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."}
                     : ServerMessage{3903, 1, 16,
                                     "The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                                     "TRANSACTION."});
        doneToken(doneTok, done::kMore | done::kError, 0);
    }

    // BEGIN TRANSACTION, COMMIT and ROLLBACK sent as text; false for any other statement.
    bool transactionStatement(const std::string& stmt, uint8_t doneTok) {
        static const std::regex begin(R"(^BEGIN\s+(DISTRIBUTED\s+)?TRAN(SACTION)?(\s+\w+)?$)", std::regex::icase);
        static const std::regex end(R"(^(COMMIT|ROLLBACK)(\s+(TRAN|TRANSACTION|WORK)(\s+\w+)?)?$)",
                                    std::regex::icase);
        const std::string s = trimWhiteSpaceAndSemicolons(stmt);
        std::smatch m;
        if (std::regex_match(s, begin)) {
            beginTransaction();
        } else if (std::regex_match(s, m, end)) {
            const bool commit = equalNoCase(m[1].str(), "COMMIT");
            if (transactionCount() == 0) {
                noTransaction(commit, doneTok);
                return true;
            }
            if (commit)
                commitTransaction();
            else
                rollBackAll();
        } else {
            return false;
        }
        doneToken(doneTok, done::kMore, 0);
        return true;
    }

    // The transaction manager request.
    void transaction(const std::vector<uint8_t>& payload) {
        Reader r(payload);
        skipAllHeaders(r);
        const uint16_t request = r.u16();
        try {
            if (request == 5) { // begin
                beginTransaction();
            } else if (request == 7 || request == 8) { // commit, rollback
                r.u8();                                // transaction name (none)
                const bool again = !r.atEnd() && r.u8() == 1;
                if (transactionCount() == 0) {
                    noTransaction(request == 7, token::kDone);
                    return finishReply();
                }
                if (request == 7)
                    commitTransaction();
                else
                    rollBackAll();
                if (request == 7 && server.takeCommitLoss()) cutLink(); // committed, the answer lost
                if (again) beginTransaction();
            }
            doneToken(token::kDone, done::kFinal, 0);
        } catch (const data::DbException& e) {
            fail(e, "", token::kDone);
        }
        finishReply();
    }

    // The next message from the client, counted as one it waits for an answer to.
    uint8_t readCounted(std::vector<uint8_t>& payload) {
        const uint8_t type = link.readMessage(payload);
        server.requests.answered(link.spid);
        return type;
    }

    void serve() {
        std::vector<uint8_t> payload;
        uint8_t type = readCounted(payload);
        Encryption encryption = Encryption::None;
        if (type == packet::kPrelogin) {
            encryption = prelogin(payload);
            if (encryption == Encryption::Refused) return; // the server requires what the client refuses
            if (encryption != Encryption::None) {
                tls = server.tls.handshake(link, encryption);
                link.setTransport(tls.get()); // with LoginOnly, for the login packet alone
            }
            type = readCounted(payload);
        }
        if (type != packet::kLogin7) return;
        server.tls.recordLogin(encryption);
        if (!login(payload)) return;
        for (;;) {
            type = readCounted(payload);
            server.tls.recordRequest(link.encrypted());
            if (silent) return keepSilent();
            try {
                switch (type) {
                case packet::kSqlBatch:
                    sqlBatch(payload);
                    break;
                case packet::kRpc:
                    rpc(payload);
                    break;
                case packet::kTransaction:
                    transaction(payload);
                    break;
                case packet::kAttention:
                    doneToken(token::kDone, done::kAttention, 0);
                    link.finish(out);
                    break;
                default:
                    return; // nothing else is spoken after the login
                }
            } catch (const GoneSilent&) {
                return keepSilent();
            }
        }
    }

    // A silent session: what is not sent yet never is, and whatever arrives (an ATTENTION, another
    // request) is read and left unanswered, the socket open, until the client closes it. The statement's
    // work stays as it was (in the transaction, if one is open), as on a server that can no longer reach
    // its client.
    void keepSilent() {
        out.bytes.clear();
        std::vector<uint8_t> ignored;
        for (;;)
            link.readMessage(ignored);
    }
};

Session::Session(int fd, uint16_t spid, ServerState& server) : d_(std::make_unique<Impl>(fd, spid, server)) {
    server.add(this);
}

Session::~Session() {
    d_->server.remove(this);
    ::close(d_->link.fd());
}

void Session::cut() {
    ::shutdown(d_->link.fd(), SHUT_RDWR);
}

void Session::silence() {
    d_->silent = true;
}

void Session::run() {
    try {
        d_->serve();
    } catch (const SessionEnd&) {
    } catch (const WireError&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ocnp_tds_server: sesión %u: %s\n", d_->link.spid, e.what());
    }
}

} // namespace ocnp::tds
