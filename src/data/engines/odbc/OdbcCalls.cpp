/*
 * Reads a handle's ODBC diagnostic records into the layer's error records, and writes the optional
 * call trace. The trace switch is an atomic flag read without a lock. setCallTrace points the
 * shared sink at standard error or at an appended file, under the sink's mutex. traceCall builds
 * each line outside that lock, then writes and flushes it under the lock. The environment variable
 * is read while namespace-scope objects are initialised, before main runs.
 */
#include "data/engines/odbc/OdbcCalls.h"

#include "base/Clock.h"
#include "base/FilePath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace ocnp::data::odbc {

namespace {

bool ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

} // namespace

// Asks for records 1 to 64 and stops at the first call that does not succeed, which after the last
// record is SQL_NO_DATA. A null handle gives an empty list. `wide` chooses between SQLGetDiagRecW
// and SQLGetDiagRec.
std::vector<ErrorRecord> readDiagnostics(SQLSMALLINT type, SQLHANDLE h, const std::string& source,
                                         long number, bool wide) {
    std::vector<ErrorRecord> out;
    if (h == SQL_NULL_HANDLE) return out;
    for (SQLSMALLINT i = 1; i <= 64; ++i) {
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        ErrorRecord r;
        if (wide) {
            SQLWCHAR state[6] = {};
            std::vector<SQLWCHAR> msg(1024);
            SQLRETURN rc = SQLGetDiagRecW(type, h, i, state, &native, msg.data(),
                                          static_cast<SQLSMALLINT>(msg.size()), &len);
            if (!ok(rc)) break;
            // A len at least the buffer's size means the text was cut, so the buffer grows to len
            // + 1 and the same record is read again. For example, a 1500-character message against
            // 1024 slots reports len 1500, and the second read gets 1501 slots.
            if (len >= static_cast<SQLSMALLINT>(msg.size())) {
                msg.resize(static_cast<size_t>(len) + 1);
                rc = SQLGetDiagRecW(type, h, i, state, &native, msg.data(),
                                    static_cast<SQLSMALLINT>(msg.size()), &len);
                if (!ok(rc)) break;
            }
            // The state is capped at five characters, whatever the driver left in the sixth slot.
            r.sqlState = fromWide(state, std::min<size_t>(5, std::char_traits<SQLWCHAR>::length(state)));
            // The length is clamped to 0..size-1, so a negative len, or one still larger after the
            // retry, never reads past the buffer.
            r.description =
                fromWide(msg.data(), std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)),
                                                      msg.size() - 1));
        } else {
            SQLCHAR state[6] = {};
            std::vector<SQLCHAR> msg(2048);
            SQLRETURN rc = SQLGetDiagRec(type, h, i, state, &native, msg.data(),
                                         static_cast<SQLSMALLINT>(msg.size()), &len);
            if (!ok(rc)) break;
            if (len >= static_cast<SQLSMALLINT>(msg.size())) {
                msg.resize(static_cast<size_t>(len) + 1);
                rc = SQLGetDiagRec(type, h, i, state, &native, msg.data(),
                                   static_cast<SQLSMALLINT>(msg.size()), &len);
                if (!ok(rc)) break;
            }
            r.sqlState = std::string(reinterpret_cast<char*>(state));
            r.description = std::string(
                reinterpret_cast<char*>(msg.data()),
                std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)), msg.size() - 1));
        }
        r.number = number;
        r.nativeError = native;
        r.source = source;
        r.engineText = r.description;
        out.push_back(std::move(r));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The trace

namespace detail {
// Read with relaxed order by traced() on every call, so while it is off each call pays one load
// and one branch.
std::atomic<bool> traceOn{false};
}

namespace {

// Where the trace goes; guarded by its mutex, since a statement may run on a helper thread.
struct TraceSink {
    std::mutex m;
    std::FILE* file = nullptr;
    bool ownsFile = false;

    void close() {
        if (file && ownsFile) std::fclose(file);
        file = nullptr;
        ownsFile = false;
    }
};

TraceSink& sink() {
    static TraceSink* s = new TraceSink; // never destroyed: calls may be traced while the program ends
    return *s;
}

const char* returnCodeName(SQLRETURN rc) {
    switch (rc) {
    case SQL_SUCCESS:
        return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO:
        return "SQL_SUCCESS_WITH_INFO";
    case SQL_NO_DATA:
        return "SQL_NO_DATA";
    case SQL_ERROR:
        return "SQL_ERROR";
    case SQL_INVALID_HANDLE:
        return "SQL_INVALID_HANDLE";
    case SQL_STILL_EXECUTING:
        return "SQL_STILL_EXECUTING";
    case SQL_NEED_DATA:
        return "SQL_NEED_DATA";
    default:
        return "?";
    }
}

const char* handleTypeName(SQLSMALLINT type) {
    switch (type) {
    case SQL_HANDLE_ENV:
        return "env";
    case SQL_HANDLE_DBC:
        return "dbc";
    case SQL_HANDLE_STMT:
        return "stmt";
    case SQL_HANDLE_DESC:
        return "desc";
    default:
        return "handle";
    }
}

// "SQLFetch(st_->h.get())" -> "SQLFetch"
std::string callName(const char* call) {
    std::string s(call);
    return s.substr(0, s.find('('));
}

// "SQLRETURN ocnp::data::{anonymous}::execDirect(SQLHSTMT, ...)" -> "execDirect"; a method keeps its
// class ("OdbcConnection::open").
std::string functionName(const char* signature) {
    std::string s(signature);
    s = s.substr(0, s.find('('));
    // Splitting at the last space drops the return type: "SQLRETURN
    // ocnp::data::{anonymous}::execDirect" becomes "ocnp::data::{anonymous}::execDirect", and the
    // loop below then erases every occurrence of each prefix.
    if (const size_t space = s.rfind(' '); space != std::string::npos) s = s.substr(space + 1);
    for (const char* noise : {"ocnp::data::", "{anonymous}::", "(anonymous namespace)::", "odbc::"}) {
        for (size_t at; (at = s.find(noise)) != std::string::npos;)
            s.erase(at, std::string(noise).size());
    }
    return s;
}

std::string fileName(const char* path) {
    std::string s(path);
    const size_t slash = s.find_last_of("/\\");
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string timeOfDay() {
    const double seconds = clock().secondsSinceMidnight();
    // Worked example: 45296.789 s rounds to 45296789 ms, which prints as 12:34:56.789. The % 24
    // wraps a value rounded up to a full day back to 00.
    const long ms = std::lround(seconds * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", ms / 3600000 % 24, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

// Read once, before main: the variable switches the trace for the whole run.
const bool kTraceFromEnvironment = [] {
    const std::string setting = environmentText(kCallTraceVariable);
    // A file that cannot be opened is reported on standard error and the trace stays off. The
    // constant's value only makes the lambda run.
    if (!setting.empty()) setCallTrace(setting);
    return true;
}();

} // namespace

bool setCallTrace(const std::string& setting) {
    TraceSink& s = sink();
    const std::lock_guard<std::mutex> lock(s.m);
    // The flag drops before the sink closes. A call that already passed the flag check still
    // reaches the lock, and there it finds no file.
    detail::traceOn.store(false);
    s.close();
    if (setting.empty() || setting == "0") return true;
    if (setting == "1") {
        s.file = stderr;
    } else {
        // "ab" appends, so several runs accumulate in one file.
        s.file = openFile(setting, "ab");
        if (!s.file) {
            std::fprintf(stderr, "ocnp: no se puede escribir la traza de ODBC en \"%s\" (%s).\n",
                         setting.c_str(), kCallTraceVariable);
            return false;
        }
        s.ownsFile = true;
    }
    // Raised only once the sink has somewhere to write.
    detail::traceOn.store(true);
    return true;
}

bool callTraceOn() {
    return detail::traceOn.load(std::memory_order_relaxed);
}

namespace detail {

void traceCall(const char* call, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle,
               const std::source_location& where) {
    // Read before the lock: the driver's diagnostics stay on the handle until its next call.
    std::vector<ErrorRecord> diagnostics;
    // Only SQL_ERROR and SQL_SUCCESS_WITH_INFO leave records worth showing. They are always read
    // through the wide call, with an empty source and number 0, since only state, native code and
    // text are printed.
    if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO)
        diagnostics = readDiagnostics(handleType, handle, "", 0, true);
    std::string text =
        "[odbc " + timeOfDay() + "] " + callName(call) + " " + handleTypeName(handleType) + " ";
    char address[32];
    std::snprintf(address, sizeof address, "%p", handle);
    text += address;
    text += std::string(" -> ") + returnCodeName(rc) + " (" + std::to_string(rc) + ") en " +
            functionName(where.function_name()) + " " + fileName(where.file_name()) + ":" +
            std::to_string(where.line()) + "\n";
    for (const auto& d : diagnostics)
        text +=
            "    " + d.sqlState + " nativo " + std::to_string(d.nativeError) + ": " + d.description + "\n";

    TraceSink& s = sink();
    const std::lock_guard<std::mutex> lock(s.m);
    // The sink may have been closed by setCallTrace after the caller saw the flag on.
    if (!s.file) return;
    std::fputs(text.c_str(), s.file);
    std::fflush(s.file);
}

} // namespace detail

} // namespace ocnp::data::odbc
