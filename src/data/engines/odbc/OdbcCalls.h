#pragma once
// What every ODBC call of the engine shares: a handle's diagnostics read into the layer's records, and
// the trace of the calls that a site's support switches on to see what the driver said.
//
// The trace: OCNP_ODBC_TRACE=1 writes each call to standard error; OCNP_ODBC_TRACE=<file> appends it to
// that file; unset, empty or 0 leaves it off. Each call gives one line (the call, its handle, its return
// code, the caller's function, file and line), then one line for each of its diagnostics when it failed
// or returned information. Passwords and statement texts are never written. Off, it costs each call one
// load and one branch.
#include "data/common/Error.h"
#include "data/engines/odbc/OdbcText.h"

#include <atomic>
#include <source_location>
#include <string>
#include <vector>

namespace ocnp::data::odbc {

// The diagnostic records of a handle (at most 64), each numbered `number` and named by `source`.
std::vector<ErrorRecord> readDiagnostics(SQLSMALLINT type, SQLHANDLE h, const std::string& source,
                                         long number, bool wide);

inline constexpr const char* kCallTraceVariable = "OCNP_ODBC_TRACE";

// Switches the trace as a value of OCNP_ODBC_TRACE says (the variable is read once, at start; tests and
// tools switch it here). False, with the trace off, when the file named cannot be written.
bool setCallTrace(const std::string& setting);
bool callTraceOn();

namespace detail {
extern std::atomic<bool> traceOn;
void traceCall(const char* call, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle,
               const std::source_location& where);
} // namespace detail

// Returns rc, after tracing the call when the trace is on.
inline SQLRETURN traced(SQLRETURN rc, const char* call, SQLSMALLINT handleType, SQLHANDLE handle,
                        const std::source_location& where = std::source_location::current()) {
    if (detail::traceOn.load(std::memory_order_relaxed)) [[unlikely]]
        detail::traceCall(call, rc, handleType, handle, where);
    return rc;
}

} // namespace ocnp::data::odbc

// An ODBC call through the trace, with the handle whose diagnostics tell about it:
//     if (!ok(OCNP_ODBC(SQLFetch(h), SQL_HANDLE_STMT, h))) ...
#define OCNP_ODBC(call, handleType, handle) ::ocnp::data::odbc::traced((call), #call, (handleType), (handle))
